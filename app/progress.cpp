#include "progress.hpp"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr std::int64_t QUIET_MILLISECONDS = 1000;
constexpr std::int64_t REDRAW_MILLISECONDS = 250;
constexpr std::size_t UNKNOWN_WIDTH = 80;

// Whether a line is on the terminal now, for the signal or console handler. A line is written,
// and the flag set, with the handler held off (signals blocked; the console handler's lock on
// Windows), so the two never disagree.
volatile std::sig_atomic_t line_shown = 0;
// Set when the process goes on after a stop (Ctrl-Z, then fg): the time stopped is no reading
// time, and the speed is measured anew.
volatile std::sig_atomic_t resumed = 0;

#if defined(_WIN32)
HANDLE error_console() {
    return GetStdHandle(STD_ERROR_HANDLE);
}

bool error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(error_console(), &mode) != 0;
}

std::size_t terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(error_console(), &info) == 0) {
        return UNKNOWN_WIDTH;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : UNKNOWN_WIDTH;
}

std::int64_t now_milliseconds() {
    return static_cast<std::int64_t>(GetTickCount64());
}

// The console is erased with spaces: a console without virtual-terminal processing (every
// one before Windows 10, and newer ones unless a program turns it on) prints escape sequences
// as text. The characters now drawn, for the spaces that cover them.
volatile LONG drawn_width = 0;

// The spaces that cover `drawn` characters, never past the console's last but one column (a
// character in the last column wraps a console line at once).
DWORD covering_spaces(LONG drawn) {
    const std::size_t limit = terminal_width() - 1;
    const auto count = static_cast<std::size_t>(drawn);
    return static_cast<DWORD>(count < limit ? count : limit);
}

// Held by whoever writes the line or the flag: the main thread, or the console handler's.
SRWLOCK line_lock = SRWLOCK_INIT;

// Ctrl-C and Ctrl-Break arrive on a thread of their own: erase there, then let the next
// handler, the system's, end the process.
BOOL WINAPI on_console_break(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        AcquireSRWLockExclusive(&line_lock);
        if (line_shown != 0) {
            static char erasure[2 + 256];
            const DWORD spaces = covering_spaces(drawn_width);
            erasure[0] = '\r';
            std::memset(erasure + 1, ' ', spaces);
            erasure[1 + spaces] = '\r';
            DWORD written = 0;
            (void)WriteFile(error_console(), erasure, spaces + 2, &written, nullptr);
            line_shown = 0;
        }
        ReleaseSRWLockExclusive(&line_lock);
    }
    return FALSE;
}

// A console has no TERM; a job is always in the foreground of its console.
bool terminal_takes_a_line() {
    return true;
}

bool in_foreground() {
    return true;
}

void watch_for_interruption() {
    (void)SetConsoleCtrlHandler(on_console_break, TRUE);
}

// Writes `line`, of `length` characters, over what is shown, with spaces over the rest of a
// longer line drawn before.
void show(const char* line, std::size_t length) {
    AcquireSRWLockExclusive(&line_lock);
    const DWORD spaces = covering_spaces(drawn_width);
    drawn_width = static_cast<LONG>(length);
    (void)std::fprintf(stderr, "\r%s%*s", line,
                       static_cast<int>(spaces > length ? spaces - length : 0), "");
    (void)std::fflush(stderr);
    line_shown = 1;
    ReleaseSRWLockExclusive(&line_lock);
}

void erase() {
    AcquireSRWLockExclusive(&line_lock);
    if (line_shown != 0) {
        (void)std::fprintf(stderr, "\r%*s\r", static_cast<int>(covering_spaces(drawn_width)), "");
        (void)std::fflush(stderr);
        drawn_width = 0;
        line_shown = 0;
    }
    ReleaseSRWLockExclusive(&line_lock);
}
#else
bool error_is_terminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::size_t terminal_width() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return UNKNOWN_WIDTH;
    }
    return size.ws_col;
}

std::int64_t now_milliseconds() {
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A carriage return, then the erasure of the rest of the line (EL, which every terminal and
// emulator of the VT100's line takes): it clears whatever was drawn, however wide, without
// writing a character that could pass a terminal narrowed since, and a signal handler needs
// nothing but write() to send it.
constexpr char ERASE_LINE[] = "\r\033[K";
constexpr const char* CLEAR_TO_END = ERASE_LINE + 1;

// The signals that end or stop a run from the terminal: the line is erased first.
constexpr int WATCHED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void on_signal(int signal_number);

void handle(int signal_number) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    (void)sigemptyset(&action.sa_mask);
    // A read that the signal interrupts goes on: a stop and continue is no read error.
    action.sa_flags = SA_RESTART;
    (void)sigaction(signal_number, &action, nullptr);
}

// Async-signal-safe calls alone: write, sigaction, sigprocmask, raise.
void on_signal(int signal_number) {
    // The watched signals are blocked while a line is written (show, erase), so none of this
    // runs in the middle of one.
    const int saved_errno = errno;
    if (line_shown != 0) {
        // Nothing to do if it fails: the process ends or stops either way.
        const ssize_t written = write(STDERR_FILENO, ERASE_LINE, sizeof ERASE_LINE - 1);
        (void)written;
        line_shown = 0;
    }
    // The signal's own action now, as if no handler had been there: the process ends, dumps
    // core or stops, and the shell sees which signal it was.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    (void)sigemptyset(&action.sa_mask);
    (void)sigaction(signal_number, &action, nullptr);
    sigset_t just_this;
    (void)sigemptyset(&just_this);
    (void)sigaddset(&just_this, signal_number);
    (void)raise(signal_number);
    // Pending until unblocked here (cppcheck takes raise() to return never).
    // cppcheck-suppress unreachableCode
    (void)sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    // Here only after a stop and SIGCONT: watch for the next one. The line comes back at the
    // next redraw, with the speed measured from then.
    resumed = 1;
    handle(signal_number);
    errno = saved_errno;
}

void watch_for_interruption() {
    for (const int signal_number : WATCHED_SIGNALS) {
        struct sigaction current {};
        // A signal the shell had ignored (nohup, a background job without job control) stays
        // ignored.
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            handle(signal_number);
        }
    }
}

// A terminal that takes escape sequences: TERM names one. Where it is unset or "dumb" (Emacs'
// shell buffers, many CI consoles), no line is drawn at all: without the erasure sequence a
// line could only be covered with spaces, which a narrowed window wraps.
bool terminal_takes_a_line() {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// Whether this process's group is the terminal's foreground group, as a job at an interactive
// shell is until `bg` or `&`. A terminal that is not this process's controlling one has no
// foreground group to ask about, and takes the line.
bool in_foreground() {
    const pid_t foreground = tcgetpgrp(STDERR_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

// Writes `text` with the watched signals held off, and marks the line shown or not: a handler
// then finds the flag true exactly when a line is on the terminal. One write(2), past
// standard error's buffer, which holds nothing between diagnostics.
void write_line(const char* text, std::size_t length, std::sig_atomic_t shown) {
    sigset_t watched;
    sigset_t before;
    (void)sigemptyset(&watched);
    for (const int signal_number : WATCHED_SIGNALS) {
        (void)sigaddset(&watched, signal_number);
    }
    (void)sigprocmask(SIG_BLOCK, &watched, &before);
    (void)std::fflush(stderr);
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;  // a terminal gone: nothing to show a line on
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    line_shown = shown;
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
}

void show(const char* line, std::size_t length) {
    char text[sizeof "\r" + 256 + sizeof ERASE_LINE];
    const int made =
        std::snprintf(text, sizeof text, "\r%.*s%s", static_cast<int>(length), line, CLEAR_TO_END);
    if (made > 0) {
        write_line(text,
                   static_cast<std::size_t>(made) < sizeof text ? static_cast<std::size_t>(made)
                                                                : sizeof text - 1,
                   1);
    }
}

void erase() {
    if (line_shown != 0) {
        write_line(ERASE_LINE, sizeof ERASE_LINE - 1, 0);
    }
}
#endif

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

constexpr const char* BYTE_UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};

// An amount in binary units: "812 B", "15.3 KiB", "1.25 GiB".
void format_bytes(char* out, std::size_t size, double bytes) {
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < sizeof BYTE_UNITS / sizeof BYTE_UNITS[0]) {
        bytes /= 1024;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : bytes < 10 ? 2 : bytes < 100 ? 1 : 0;
    (void)std::snprintf(out, size, "%.*f %s", decimals, bytes, BYTE_UNITS[unit]);
}

// "0:07", "12:34", "1:02:03": whole seconds, rounded up, so that the last second shows "0:01"
// rather than "0:00". No <cmath>: the command links the C library alone.
void format_duration(char* out, std::size_t size, double seconds) {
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
    const std::size_t separator = length == 0 ? 0 : 2;
    const std::size_t extra = separator + std::strlen(field);
    if (length + extra > limit) {
        return;
    }
    std::memcpy(line + length, "  ", separator);
    std::memcpy(line + length + separator, field, extra - separator + 1);
    length += extra;
}

void draw(std::int64_t now) {
    if (resumed != 0) {
        resumed = 0;
        restart_samples(now);
    }
    const double speed = measure_speed(now);
    const double done = static_cast<double>(state.done);
    char done_text[32];
    char field[96];
    char speed_text[sizeof field + 2];
    char line[256];
    std::size_t length = 0;
    line[0] = '\0';
    // The last column is left empty: a character there makes some terminals wrap.
    std::size_t limit = terminal_width() - 1;
    if (limit >= sizeof line) {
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
    show(line, length);
}

// Draws the line if one is due and the job is in the terminal's foreground: in the background
// the line would be drawn over the shell's prompt and whatever is typed there.
void redraw_if_due(std::int64_t now) {
    if (now < state.next_draw) {
        return;
    }
    if (in_foreground()) {
        draw(now);
    }
    state.next_draw = now + REDRAW_MILLISECONDS;
}

}  // namespace

void progress_begin(std::uint64_t size) {
    state = progress_state{};
    state.watched = error_is_terminal() && terminal_takes_a_line();
    if (!state.watched) {
        return;
    }
    watch_for_interruption();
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
    if (state.watched && in_foreground()) {
        erase();
    }
    state.watched = false;
}
