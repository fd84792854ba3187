#include "progress.hpp"

#include <csignal>
#include <cstdint>
#include <cstdio>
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

// Whether a line is on the terminal now, for the signal or console handler, which may run at
// any moment of a draw: set before a line is written, cleared by an erasure.
volatile std::sig_atomic_t line_shown = 0;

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

// Ctrl-C and Ctrl-Break arrive on a thread of their own: erase there, then let the next
// handler, the system's, end the process.
BOOL WINAPI on_console_break(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && line_shown != 0) {
        static char erasure[2 + 256];
        const DWORD spaces = covering_spaces(drawn_width);
        erasure[0] = '\r';
        std::memset(erasure + 1, ' ', spaces);
        erasure[1 + spaces] = '\r';
        DWORD written = 0;
        (void)WriteFile(error_console(), erasure, spaces + 2, &written, nullptr);
        line_shown = 0;
    }
    return FALSE;
}

void watch_for_interruption() {
    (void)SetConsoleCtrlHandler(on_console_break, TRUE);
}

// Writes `line`, of `length` characters, over what is shown, with spaces over the rest of a
// longer line drawn before.
void show(const char* line, std::size_t length) {
    const DWORD spaces = covering_spaces(drawn_width);
    drawn_width = static_cast<LONG>(length);
    (void)std::fprintf(stderr, "\r%s%*s", line,
                       static_cast<int>(spaces > length ? spaces - length : 0), "");
    (void)std::fflush(stderr);
}

void erase() {
    (void)std::fprintf(stderr, "\r%*s\r", static_cast<int>(covering_spaces(drawn_width)), "");
    (void)std::fflush(stderr);
    drawn_width = 0;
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
    // next redraw.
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

void show(const char* line, std::size_t /*length*/) {
    (void)std::fprintf(stderr, "\r%s%s", line, CLEAR_TO_END);
    (void)std::fflush(stderr);
}

void erase() {
    (void)std::fputs(ERASE_LINE, stderr);
    (void)std::fflush(stderr);
}
#endif

struct progress_state {
    bool watched = false;     // standard error is a terminal, and the run not yet over
    std::uint64_t total = 0;  // 0 when the size is not known
    std::uint64_t done = 0;
    std::int64_t start = 0;
    std::int64_t next_draw = 0;
};

progress_state state;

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
    const double seconds = static_cast<double>(now - state.start) / 1000;
    const double done = static_cast<double>(state.done);
    const double speed = done / seconds;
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
    line_shown = 1;
    show(line, length);
}

}  // namespace

void progress_begin(std::uint64_t size) {
    state = progress_state{};
    state.watched = error_is_terminal();
    if (!state.watched) {
        return;
    }
    watch_for_interruption();
    state.total = size;
    state.start = now_milliseconds();
    state.next_draw = state.start + QUIET_MILLISECONDS;
}

void progress_advance(std::size_t bytes) {
    if (!state.watched) {
        return;
    }
    state.done += bytes;
    // After every read: a clock read costs tens of nanoseconds where a read of 16 KiB takes
    // microseconds, and a slow input is then redrawn on time.
    const std::int64_t now = now_milliseconds();
    if (now < state.next_draw) {
        return;
    }
    draw(now);
    state.next_draw = now + REDRAW_MILLISECONDS;
}

void progress_end() {
    if (state.watched && line_shown != 0) {
        erase();
        line_shown = 0;
    }
    state.watched = false;
}
