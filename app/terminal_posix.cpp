// The progress line's terminal on POSIX systems: escape sequences, and signal handlers that
// erase the line before the process ends or stops.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal.hpp"

namespace {

constexpr std::size_t UNKNOWN_WIDTH = 80;

// Whether a line is on the terminal now, and how many characters it has, for the signal
// handler. A line is written, and these set, with the handled signals blocked, so that they
// never disagree with the screen.
volatile std::sig_atomic_t line_shown = 0;
volatile std::sig_atomic_t shown_length = 0;
// Whether the terminal rewraps its lines when the window narrows (terminal_reflows).
volatile std::sig_atomic_t reflows = 0;
// Set when the process goes on after a stop (Ctrl-Z, then fg).
volatile std::sig_atomic_t resumed = 0;

// A carriage return, then the erasure of the rest of the line (EL, which every terminal and
// emulator of the VT100's line takes): it clears whatever was drawn, however wide, without
// writing a character that could pass a terminal narrowed since, and a signal handler needs
// nothing but write() to send it.
constexpr char ERASE_LINE[] = "\r\033[K";
constexpr const char* CLEAR_TO_END = ERASE_LINE + 1;
constexpr std::size_t ERASURE_SIZE = 32;

// Terminals that rewrap a line when their window narrows below it (tmux, VTE's, kitty's,
// Windows Terminal's, ...) keep every row it wraps into, and the cursor on the last: the
// erasure of a line of `length` characters at `width` columns goes back up to its first row and
// clears to the end of the screen, where the line was the last thing written. Elsewhere (xterm
// truncates a line; a terminal that does not say so is not known to rewrap) it clears the
// cursor's row alone, never a row that is not the line's. Written into `out`, room for
// ERASURE_SIZE bytes, with nothing a signal handler cannot do; returns the length.
std::size_t erasure(char* out, std::size_t length, std::size_t width) {
    std::size_t up = reflows != 0 && width > 0 && length > width ? (length - 1) / width : 0;
    if (up == 0) {
        std::memcpy(out, ERASE_LINE, sizeof ERASE_LINE - 1);
        return sizeof ERASE_LINE - 1;
    }
    char digits[24];
    std::size_t count = 0;
    for (; up > 0; up /= 10) {
        digits[count++] = static_cast<char>('0' + up % 10);
    }
    std::size_t at = 0;
    out[at++] = '\r';
    out[at++] = '\033';
    out[at++] = '[';
    while (count > 0) {
        out[at++] = digits[--count];
    }
    constexpr char UP_THEN_CLEAR_BELOW[] = {'A', '\033', '[', 'J'};
    std::memcpy(out + at, UP_THEN_CLEAR_BELOW, sizeof UP_THEN_CLEAR_BELOW);
    return at + sizeof UP_THEN_CLEAR_BELOW;
}

// Whether the terminal says it rewraps its lines, as these tell the programs they run: tmux,
// VTE (GNOME Terminal, Tilix, ...), kitty and Windows Terminal (to WSL) by a variable of their
// own; iTerm2, WezTerm, Apple's Terminal and VS Code's by TERM_PROGRAM; Alacritty, foot and
// kitty by TERM.
constexpr const char* REFLOWING_OWN[] = {"TMUX", "VTE_VERSION", "KITTY_WINDOW_ID", "WT_SESSION"};
constexpr const char* REFLOWING_PROGRAMS[] = {"tmux", "iTerm.app", "WezTerm", "Apple_Terminal",
                                              "vscode"};
constexpr const char* REFLOWING_TERMS[] = {"xterm-kitty", "alacritty", "foot", "wezterm"};

bool terminal_reflows() {
    for (const char* own : REFLOWING_OWN) {
        const char* value = std::getenv(own);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    const char* program = std::getenv("TERM_PROGRAM");
    if (program != nullptr) {
        for (const char* name : REFLOWING_PROGRAMS) {
            if (std::strcmp(program, name) == 0) {
                return true;
            }
        }
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr) {
        for (const char* name : REFLOWING_TERMS) {
            if (std::strcmp(term, name) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Every signal whose default action ends the process (SIGKILL aside, which cannot be caught),
// and SIGTSTP, which stops it: the line is erased first. SIGTTIN and SIGTTOU stop only a job
// in the background, which draws no line. The real-time signals are added where they are
// handled (terminal_watch_signals).
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGILL,
    SIGTRAP,
    SIGABRT,
    SIGBUS,
    SIGFPE,
    SIGUSR1,
    SIGSEGV,
    SIGUSR2,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGXFSZ,
    SIGVTALRM,
    SIGPROF,
    SIGSYS,
    SIGTSTP,
#if defined(__linux__)
    // Linux ends the process on these; the BSDs and macOS ignore SIGIO by default.
    SIGIO,
    SIGPWR,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#endif
};

// The signals handled, for write_line to hold off.
sigset_t handled;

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
    // The handled signals are blocked while a line is written (show, erase), so none of this
    // runs in the middle of one.
    const int saved_errno = errno;
    if (line_shown != 0) {
        char text[ERASURE_SIZE];
        const std::size_t length =
            erasure(text, static_cast<std::size_t>(shown_length), terminal_width());
        // Nothing to do if it fails: the process ends or stops either way.
        const ssize_t written = write(STDERR_FILENO, text, length);
        (void)written;
        line_shown = 0;
        shown_length = 0;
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

// Writes `text` with the handled signals held off, and marks the line shown, `shown`
// characters, or not (0): a handler then finds the flag true exactly when a line is on the
// terminal. One write(2), past
// standard error's buffer, which holds nothing between diagnostics.
void write_line(const char* text, std::size_t length, std::size_t shown) {
    sigset_t before;
    (void)sigprocmask(SIG_BLOCK, &handled, &before);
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
    line_shown = shown != 0 ? 1 : 0;
    shown_length = static_cast<std::sig_atomic_t>(shown);
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

// A terminal that takes escape sequences: TERM names one. Where it is unset or "dumb" (Emacs'
// shell buffers, many CI consoles), no line is drawn at all: without the erasure sequence a
// line could only be covered with spaces, which a narrowed window wraps.
bool terminal_takes_a_line() {
    if (isatty(STDERR_FILENO) == 0) {
        return false;
    }
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool terminal_is(int descriptor) {
    return isatty(descriptor) != 0;
}

std::size_t terminal_width() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return UNKNOWN_WIDTH;
    }
    return size.ws_col;
}

// Whether this process's group is the terminal's foreground group, as a job at an interactive
// shell is until `bg` or `&`. A terminal that is not this process's controlling one has no
// foreground group to ask about, and takes the line.
bool terminal_in_foreground() {
    const pid_t foreground = tcgetpgrp(STDERR_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

namespace {

// Handles `signal_number` unless the shell had it ignored (nohup, a background job without
// job control), which stays so.
void watch(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        (void)sigaddset(&handled, signal_number);
        handle(signal_number);
    }
}

}  // namespace

void terminal_watch_signals() {
    reflows = terminal_reflows() ? 1 : 0;
    (void)sigemptyset(&handled);
    for (const int signal_number : ENDING_SIGNALS) {
        watch(signal_number);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    // Not constants where the C library keeps some for itself (glibc's threads).
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        watch(signal_number);
    }
#endif
}

bool terminal_resumed() {
    if (resumed == 0) {
        return false;
    }
    resumed = 0;
    return true;
}

// The line over the one shown: a carriage return, the line, and the rest of the row cleared;
// first, where a narrowed window has rewrapped the old line into rows above, those erased.
void terminal_show(const char* line, std::size_t length) {
    char text[ERASURE_SIZE + 256 + sizeof ERASE_LINE];
    std::size_t at = 0;
    const std::size_t width = terminal_width();
    const auto before = static_cast<std::size_t>(shown_length);
    if (line_shown != 0 && reflows != 0 && before > width) {
        at = erasure(text, before, width);
    }
    const int made = std::snprintf(text + at, sizeof text - at, "\r%.*s%s",
                                   static_cast<int>(length), line, CLEAR_TO_END);
    if (made > 0) {
        at += static_cast<std::size_t>(made) < sizeof text - at ? static_cast<std::size_t>(made)
                                                                : sizeof text - at - 1;
        write_line(text, at, length != 0 ? length : 1);
    }
}

void terminal_erase() {
    if (line_shown != 0) {
        char text[ERASURE_SIZE];
        write_line(text, erasure(text, static_cast<std::size_t>(shown_length), terminal_width()),
                   0);
    }
}
