/*
 * Times one run at a time in a single shared state and redraws a line in place on standard error.
 * progress_begin resets that state and must come first; progress_advance adds up bytes and, once
 * the clock shows a redraw is due, has draw build a line that fits the terminal. draw records how
 * many characters it left there, so that the next draw or progress_end can blank them. When
 * standard error is not a terminal, watched stays false and the other calls return without
 * writing.
 */
#include "progress.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned CALLS_PER_CLOCK_READ = 4;  // 64 KiB of 16 KiB reads
constexpr std::int64_t QUIET_MILLISECONDS = 1000;
constexpr std::int64_t REDRAW_MILLISECONDS = 250;
constexpr std::size_t UNKNOWN_WIDTH = 80;

#if defined(_WIN32)
HANDLE error_console() {
    return GetStdHandle(STD_ERROR_HANDLE);
}

// GetConsoleMode fails on a handle that is not a console, so a redirect to a file or a pipe gives
// false.
bool error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(error_console(), &mode) != 0;
}

std::size_t terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(error_console(), &info) == 0) {
        return UNKNOWN_WIDTH;
    }
    // Both edges are inclusive: a window from column 0 to 119 is 120 wide.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : UNKNOWN_WIDTH;
}

std::int64_t now_milliseconds() {
    return static_cast<std::int64_t>(GetTickCount64());
}
#else
bool error_is_terminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::size_t terminal_width() {
    struct winsize size {};
    // A terminal may report zero columns. The fallback keeps the result above zero, because draw
    // subtracts one from it and an unsigned zero would wrap round to a huge limit.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return UNKNOWN_WIDTH;
    }
    return size.ws_col;
}

std::int64_t now_milliseconds() {
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 250000000 ns give 3250.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
#endif

struct progress_state {
    bool watched = false;     // standard error is a terminal, and the run not yet over
    std::uint64_t total = 0;  // 0 when the size is not known
    std::uint64_t done = 0;
    // Counts down to the next clock read, then starts again from CALLS_PER_CLOCK_READ.
    unsigned calls_to_clock = CALLS_PER_CLOCK_READ;
    std::int64_t start = 0;
    std::int64_t next_draw = 0;
    std::size_t drawn = 0;  // characters of the line now on the terminal
};

progress_state state;

constexpr const char* BYTE_UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};

// An amount in binary units: "812 B", "15.3 KiB", "1.25 GiB".
void format_bytes(char* out, std::size_t size, double bytes) {
    std::size_t unit = 0;
    // Stops at the last unit, so larger amounts stay in PiB instead of running past the table.
    while (bytes >= 1024 && unit + 1 < sizeof BYTE_UNITS / sizeof BYTE_UNITS[0]) {
        bytes /= 1024;
        ++unit;
    }
    // Keeps about three digits: 1280 bytes print as 1.25 KiB, 20480 as 20.0 KiB and 204800 as 200
    // KiB.
    const int decimals = unit == 0 ? 0 : bytes < 10 ? 2 : bytes < 100 ? 1 : 0;
    (void)std::snprintf(out, size, "%.*f %s", decimals, bytes, BYTE_UNITS[unit]);
}

// "0:07", "12:34", "1:02:03": whole seconds, rounded up, so that the last second shows "0:01"
// rather than "0:00". No <cmath>: the command links the C library alone.
void format_duration(char* out, std::size_t size, double seconds) {
    // The cast drops the fraction and the comparison adds a second back if there was one: 6.2
    // becomes 7, while 6.0 stays 6.
    auto whole = static_cast<unsigned long long>(seconds);
    if (static_cast<double>(whole) < seconds) {
        ++whole;
    }
    if (whole >= 3600) {
        (void)std::snprintf(out, size, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                            whole % 60);
    } else {
        (void)std::snprintf(out, size, "%llu:%02llu", whole / 60, whole % 60);
    }
}

// Appends `field` after two spaces if the line stays within `limit` characters.
void append_field(char* line, std::size_t& length, std::size_t limit, const char* field) {
    // The first field gets no separator. After a 4-character percentage, a 20-character field adds
    // 22 and brings the length to 26.
    const std::size_t separator = length == 0 ? 0 : 2;
    const std::size_t extra = separator + std::strlen(field);
    if (length + extra > limit) {
        // The field is left out whole, never cut. A shorter one appended later may still fit.
        return;
    }
    std::memcpy(line + length, "  ", separator);
    // The extra one copies the terminator, so line is a complete string after each append.
    std::memcpy(line + length + separator, field, extra - separator + 1);
    length += extra;
}

void draw(std::int64_t now) {
    const double seconds = static_cast<double>(now - state.start) / 1000;
    const double done = static_cast<double>(state.done);
    // progress_advance holds back draws until QUIET_MILLISECONDS after the start, so seconds is at
    // least 1 here and cannot be zero.
    const double speed = done / seconds;
    char done_text[32];
    char field[96];
    // Two more than field, for the "/s" added to its text.
    char speed_text[sizeof field + 2];
    char line[256];
    std::size_t length = 0;
    line[0] = '\0';
    // The last column is left empty: a character there makes some terminals wrap.
    std::size_t limit = terminal_width() - 1;
    if (limit >= sizeof line) {
        // Leaves room for the terminator that append_field writes beyond the counted characters.
        limit = sizeof line - 1;
    }
    format_bytes(done_text, sizeof done_text, done);
    format_bytes(field, sizeof field, speed);
    (void)std::snprintf(speed_text, sizeof speed_text, "%s/s", field);
    // A file that grew past its size at the start is shown as one of no known size.
    if (state.total != 0 && state.done <= state.total) {
        const double total = static_cast<double>(state.total);
        (void)std::snprintf(field, sizeof field, "%3d%%", static_cast<int>(done * 100 / total));
        append_field(line, length, limit, field);
        char total_text[32];
        format_bytes(total_text, sizeof total_text, total);
        (void)std::snprintf(field, sizeof field, "%s of %s", done_text, total_text);
        append_field(line, length, limit, field);
        append_field(line, length, limit, speed_text);
        // With no bytes counted the speed is zero, and the remaining time would be a division by
        // zero.
        if (speed > 0) {
            char left[32];
            format_duration(left, sizeof left, (total - done) / speed);
            (void)std::snprintf(field, sizeof field, "%s left", left);
            append_field(line, length, limit, field);
        }
    } else {
        append_field(line, length, limit, done_text);
        append_field(line, length, limit, speed_text);
    }
    // Spaces cover what is left of a longer line drawn before.
    (void)std::fprintf(stderr, "\r%s%*s", line,
                       static_cast<int>(state.drawn > length ? state.drawn - length : 0), "");
    (void)std::fflush(stderr);
    // Counts the text without its padding. After a line of 40 characters, one of 30 is followed by
    // 10 spaces, and 30 is all that still needs covering.
    state.drawn = length;
}

}  // namespace

void progress_begin(std::uint64_t size) {
    state = progress_state{};
    state.watched = error_is_terminal();
    if (!state.watched) {
        return;
    }
    state.total = size;
    state.start = now_milliseconds();
    state.next_draw = state.start + QUIET_MILLISECONDS;
}

void progress_advance(std::size_t bytes) {
    if (!state.watched) {
        return;
    }
    state.done += bytes;
    if (--state.calls_to_clock != 0) {
        return;
    }
    state.calls_to_clock = CALLS_PER_CLOCK_READ;
    const std::int64_t now = now_milliseconds();
    if (now < state.next_draw) {
        return;
    }
    draw(now);
    // Counted from this draw, not from the time it was due, so a long stall in reading is not
    // followed by a burst of redraws.
    state.next_draw = now + REDRAW_MILLISECONDS;
}

void progress_end() {
    // The spaces blank the line, and the second carriage return puts the cursor back at its start
    // for whatever is written next.
    if (state.watched && state.drawn > 0) {
        (void)std::fprintf(stderr, "\r%*s\r", static_cast<int>(state.drawn), "");
        (void)std::fflush(stderr);
    }
    // Makes later progress_advance calls return at once, until progress_begin starts another run.
    state.watched = false;
    state.drawn = 0;
}
