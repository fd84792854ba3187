// The progress line's console on Windows: the line covered with spaces, and a console control
// handler that erases it before Ctrl-C or Ctrl-Break ends the process.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "terminal.hpp"

namespace {

constexpr std::size_t UNKNOWN_WIDTH = 80;

// Whether a line is on the console now, for the console handler. A line is written, and the
// flag set, with the handler's lock held, so the two never disagree.
volatile std::sig_atomic_t line_shown = 0;

HANDLE error_console() {
    return GetStdHandle(STD_ERROR_HANDLE);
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

}  // namespace

// A console has no TERM.
bool terminal_takes_a_line() {
    DWORD mode = 0;
    return GetConsoleMode(error_console(), &mode) != 0;
}

bool terminal_is(int descriptor) {
    return _isatty(descriptor) != 0;
}

std::size_t terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(error_console(), &info) == 0) {
        return UNKNOWN_WIDTH;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : UNKNOWN_WIDTH;
}

// A job is always in the foreground of its console.
bool terminal_in_foreground() {
    return true;
}

void terminal_watch_signals() {
    (void)SetConsoleCtrlHandler(on_console_break, TRUE);
}

// A console process is not stopped and continued.
bool terminal_resumed() {
    return false;
}

// Writes `line`, of `length` characters, over what is shown, with spaces over the rest of a
// longer line drawn before.
void terminal_show(const char* line, std::size_t length) {
    AcquireSRWLockExclusive(&line_lock);
    const DWORD spaces = covering_spaces(drawn_width);
    drawn_width = static_cast<LONG>(length);
    (void)std::fprintf(stderr, "\r%s%*s", line,
                       static_cast<int>(spaces > length ? spaces - length : 0), "");
    (void)std::fflush(stderr);
    line_shown = 1;
    ReleaseSRWLockExclusive(&line_lock);
}

void terminal_erase() {
    AcquireSRWLockExclusive(&line_lock);
    if (line_shown != 0) {
        (void)std::fprintf(stderr, "\r%*s\r", static_cast<int>(covering_spaces(drawn_width)), "");
        (void)std::fflush(stderr);
        drawn_width = 0;
        line_shown = 0;
    }
    ReleaseSRWLockExclusive(&line_lock);
}
