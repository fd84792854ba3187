#include "progress.hpp"

#include <cstdint>

#include "progress_text.hpp"
#include "terminal.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

constexpr std::int64_t QUIET_MILLISECONDS = 1000;
constexpr std::int64_t REDRAW_MILLISECONDS = 250;

std::int64_t now_milliseconds() {
#if defined(_WIN32)
    return static_cast<std::int64_t>(GetTickCount64());
#else
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
}

// The speed is taken over the last few seconds of reading, from the amounts at the last
// redraws: it follows a change of pace, and a stop leaves no mark on it.
constexpr std::size_t SPEED_SAMPLES = 16;               // four seconds of redraws
constexpr std::int64_t FRESH_SPEED_MILLISECONDS = 750;  // after a stop, the old speed till then

struct sample {
    std::int64_t time;
    std::uint64_t done;
};

struct progress_state {
    bool watched = false;  // standard error is a terminal that takes a line, and the run not over
    std::uint64_t total = 0;  // 0 when the size is not known
    std::uint64_t done = 0;
    std::int64_t next_draw = 0;
    sample samples[SPEED_SAMPLES] = {};  // a ring, the oldest at `oldest`
    std::size_t oldest = 0;
    std::size_t count = 0;
    double last_speed = -1;  // bytes a second at the last redraw; -1 before the first
};

progress_state state;

void restart_samples(std::int64_t now) {
    state.samples[0] = {now, state.done};
    state.oldest = 0;
    state.count = 1;
}

// Bytes a second over the samples kept, with this redraw's amount as the newest; after a stop,
// the speed before it until the new samples span a moment.
double measure_speed(std::int64_t now) {
    const sample& first = state.samples[state.oldest];
    const double span = static_cast<double>(now - first.time) / 1000;
    const double speed =
        span * 1000 >= static_cast<double>(FRESH_SPEED_MILLISECONDS) || state.last_speed < 0
            ? static_cast<double>(state.done - first.done) / (span > 0 ? span : 1e-3)
            : state.last_speed;
    const std::size_t newest = (state.oldest + state.count) % SPEED_SAMPLES;
    state.samples[newest] = {now, state.done};
    if (state.count < SPEED_SAMPLES) {
        ++state.count;
    } else {
        state.oldest = (state.oldest + 1) % SPEED_SAMPLES;
    }
    state.last_speed = speed;
    return speed;
}

void draw(std::int64_t now) {
    if (terminal_resumed()) {
        restart_samples(now);
    }
    const double speed = measure_speed(now);
    char line[256];
    // Three columns are left empty: two for the terminal's echo of ^C, ^\ or ^Z after the line,
    // which the erasure must find on the line's own row, and the last, where a character makes
    // some terminals wrap.
    constexpr std::size_t KEPT_FREE = 3;
    const std::size_t width = terminal_width();
    std::size_t limit = width > KEPT_FREE ? width - KEPT_FREE : 0;
    if (limit >= sizeof line) {
        limit = sizeof line - 1;
    }
    terminal_show(line, progress_text(line, limit, state.done, state.total, speed));
}

// Draws the line if one is due and the job is in the terminal's foreground: in the background
// the line would be drawn over the shell's prompt and whatever is typed there.
void redraw_if_due(std::int64_t now) {
    if (now < state.next_draw) {
        return;
    }
    if (terminal_in_foreground()) {
        draw(now);
    }
    state.next_draw = now + REDRAW_MILLISECONDS;
}

}  // namespace

void progress_begin(std::uint64_t size, int input) {
    state = progress_state{};
    state.watched = terminal_takes_a_line() && !terminal_is(input);
    if (!state.watched) {
        return;
    }
    terminal_watch_signals();
    state.total = size;
    const std::int64_t start = now_milliseconds();
    restart_samples(start);
    state.next_draw = start + QUIET_MILLISECONDS;
}

void progress_advance(std::size_t bytes) {
    if (!state.watched) {
        return;
    }
    state.done += bytes;
    // After every read: a clock read costs tens of nanoseconds where a read of 16 KiB takes
    // microseconds, and a slow input is then redrawn on time.
    redraw_if_due(now_milliseconds());
}

int progress_milliseconds_to_redraw() {
    if (!state.watched) {
        return -1;
    }
    const std::int64_t wait = state.next_draw - now_milliseconds();
    return wait <= 0 ? 0 : static_cast<int>(wait);
}

void progress_redraw() {
    if (state.watched) {
        redraw_if_due(now_milliseconds());
    }
}

void progress_end() {
    // Erased in the foreground alone: in the background the terminal's line is the prompt's.
    if (state.watched && terminal_in_foreground()) {
        terminal_erase();
    }
    state.watched = false;
}
