#include "command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>  // environ

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment variable `name`, or the build's own value when it is not set.
std::string setting(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    // A variable set to nothing still counts as set, so an empty launcher variable switches off a
    // built-in launcher.
    return value != nullptr ? value : built_in;
}

// Splits on whitespace alone, with no quoting: "emu -L /lib" gives three words, and a path holding
// a space would be cut in two. An empty setting gives no words, and the command is then started
// directly.
std::vector<std::string> launcher() {
    std::vector<std::string> words;
    std::istringstream in(setting("SHA1DIGEST_LAUNCHER", SHA1DIGEST_LAUNCHER));
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// An argument vector for posix_spawn, pointing into `words`.
std::vector<char*> null_terminated(std::vector<std::string>& words) {
    std::vector<char*> raw;
    raw.reserve(words.size() + 1);
    for (std::string& word : words) {
        // These pointers stay valid only while `words` lives and is not changed, so the vector
        // must be complete before this is called.
        raw.push_back(word.data());
    }
    raw.push_back(nullptr);
    return raw;
}

// A new pseudo-terminal: `master` for the test, `other` (the terminal itself) for the child.
// Either is -1 when it could not be opened.
void open_terminal(int& master, int& other) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    const bool made = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0;
    // `other` is -1 on any failure, but `master` may still be open then, so callers must look at
    // each separately.
    other = made ? open(ptsname(master), O_RDWR | O_NOCTTY) : -1;
}

// The two ends of what standard error is written to when it is not a file: the child's end,
// and the end the test reads.
struct error_channel {
    int child = -1;
    int reader = -1;
    std::string terminal;  // the terminal's path, where it is one
};

error_channel open_channel(const run_options& options) {
    error_channel channel;
    if (options.errors == error_target::pipe) {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
        channel.reader = ends[0];
        channel.child = ends[1];
    } else if (options.errors == error_target::terminal) {
        open_terminal(channel.reader, channel.child);
        termios mode{};
        if (channel.child < 0 || tcgetattr(channel.child, &mode) != 0) {
            throw std::runtime_error("cannot open the pseudo-terminal");
        }
        // Raw: the test sees the bytes the command wrote, line ends untranslated.
        cfmakeraw(&mode);
        if (options.controlling_terminal) {
            // NOFLSH: what was written before a ^C reaches the test, as it reached the screen.
            mode.c_lflag |= ISIG | ECHO | ECHOCTL | NOFLSH;
        }
        channel.terminal = ptsname(channel.reader);
        (void)tcsetattr(channel.child, TCSANOW, &mode);
        if (options.terminal_columns != 0) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = options.terminal_columns;
            (void)ioctl(channel.child, TIOCSWINSZ, &size);
        }
    }
    return channel;
}

// Everything written to `reader` until every writer has closed it (end of file on a pipe, EIO
// on a terminal whose other side is gone).
std::string read_until_closed(int reader) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(reader, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Any error other than EINTR ends the loop as end of file does, keeping the text gathered
        // so far.
        if (count <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace

void running_command::poll(int milliseconds) {
    if (reader_ < 0) {
        return;
    }
    pollfd watched{reader_, POLLIN, 0};
    while (::poll(&watched, 1, milliseconds) > 0 && (watched.revents & POLLIN) != 0) {
        char chunk[4096];
        const ssize_t count = read(reader_, chunk, sizeof chunk);
        if (count <= 0) {
            return;
        }
        seen_.append(chunk, static_cast<std::size_t>(count));
        milliseconds = 0;  // then only what is there already
    }
}

void running_command::type(const std::string& keys) {
    if (write(reader_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("cannot type at the terminal");
    }
}

void running_command::resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    (void)ioctl(reader_, TIOCSWINSZ, &size);
}

std::string output_of(std::vector<std::string> argv) {
    int ends[2];
    if (pipe(ends) != 0) {
        return "(did not start)";
    }
    std::vector<char*> raw = null_terminated(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // Only standard output is the pipe's: a copy left open would hold it open as long as any
    // process the program leaves behind (a server it starts) lives.
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string text = spawned == 0 ? read_until_closed(ends[0]) : "(did not start)";
    close(ends[0]);
    if (spawned == 0) {
        (void)waitpid(pid, nullptr, 0);
    }
    return text;
}

std::string command_path() {
    return setting("SHA1DIGEST_COMMAND", SHA1DIGEST_COMMAND);
}

bool command_is_launched() {
    return !launcher().empty();
}

bool command_is_windows() {
    const std::string command = setting("SHA1DIGEST_COMMAND", SHA1DIGEST_COMMAND);
    // The size test keeps the subtraction from wrapping around; a command named just ".exe" does
    // not count.
    return command.size() > 4 && command.compare(command.size() - 4, 4, ".exe") == 0;
}

std::string text_lines(const std::string& text) {
    if (!command_is_windows()) {
        return text;
    }
    std::string lines;
    for (const char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    return lines;
}

namespace {

command_result run_command_once(const std::vector<std::string>& operands,
                                const run_options& options) {
    std::vector<std::string> argv = options.wrapper;
    const std::vector<std::string> emulator = launcher();
    argv.insert(argv.end(), emulator.begin(), emulator.end());
    argv.push_back(setting("SHA1DIGEST_COMMAND", SHA1DIGEST_COMMAND));
    argv.insert(argv.end(), operands.begin(), operands.end());
    std::vector<char*> raw = null_terminated(argv);

    char out_path[] = "/tmp/sha1digest-out-XXXXXX";
    char err_path[] = "/tmp/sha1digest-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    if (out_fd < 0 || err_fd < 0) {
        throw std::runtime_error("cannot make capture files");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int broken_pipe_writer = -1;
    switch (options.target) {
        case output_target::capture:
            posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
            break;
        case output_target::closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
        case output_target::full_device:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case output_target::broken_pipe: {
            int ends[2];
            if (pipe(ends) != 0) {
                throw std::runtime_error("cannot make a pipe");
            }
            close(ends[0]);
            posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
            posix_spawn_file_actions_addclose(&actions, ends[1]);
            broken_pipe_writer = ends[1];
            break;
        }
    }
    const error_channel channel = open_channel(options);
    if (options.controlling_terminal && !channel.terminal.empty()) {
        // Opened anew, without O_NOCTTY, by the leader of a session without one (below): it
        // becomes the session's controlling terminal, with the command's group in front.
        posix_spawn_file_actions_addopen(&actions, 2, channel.terminal.c_str(), O_RDWR, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, channel.child >= 0 ? channel.child : err_fd, 2);
    }
    if (options.output_on_terminal && options.errors == error_target::terminal) {
        posix_spawn_file_actions_adddup2(&actions, channel.child, 1);
    }
    if (channel.reader >= 0) {
        posix_spawn_file_actions_addclose(&actions, channel.reader);
        posix_spawn_file_actions_addclose(&actions, channel.child);
    }
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }

    // The tests' environment but TERM, and but what tells the command which terminal emulator
    // runs the tests (tmux's, VTE's, ...): the command's terminal is the test's.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view name(*variable, std::strcspn(*variable, "="));
        if (name != "TERM" && name != "TMUX" && name != "VTE_VERSION" &&
            name != "KITTY_WINDOW_ID" && name != "WT_SESSION" && name != "TERM_PROGRAM") {
            environment.emplace_back(*variable);
        }
    }
    if (!options.term.empty()) {
        environment.push_back("TERM=" + options.term);
    }
    std::vector<char*> raw_environment = null_terminated(environment);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.controlling_terminal) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    } else if (options.own_process_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, raw[0], &actions, &attributes, raw.data(), raw_environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out_fd);
    close(err_fd);
    if (broken_pipe_writer >= 0) {
        close(broken_pipe_writer);
    }
    if (channel.child >= 0) {
        close(channel.child);  // the child's copy is the only one left
    }
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    running_command running(pid, channel.reader);
    if (options.while_running) {
        options.while_running(running);
    }
    std::string err;
    if (channel.reader >= 0) {
        err = running.seen() + read_until_closed(channel.reader);
        close(channel.reader);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);

    command_result result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                          read_file(out_path), channel.reader >= 0 ? err : read_file(err_path),
                          WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0};
    unlink(out_path);
    unlink(err_path);
    return result;
}

bool launched_by_wine() {
    const std::vector<std::string> words = launcher();
    if (words.empty()) {
        return false;
    }
    const std::string& program = words.front();
    const std::size_t slash = program.rfind('/');
    return program.substr(slash == std::string::npos ? 0 : slash + 1) == "wine";
}

}  // namespace

command_result run_command(const std::vector<std::string>& operands, const run_options& options) {
    command_result result = run_command_once(operands, options);
    // The command reports every failure on standard error, which every test captures. Under
    // Wine on a loaded machine, one start in a few thousand ends with status 1 and neither
    // stream written, as if its standard streams were unusable from the start (doc/wine.md).
    // Such a run is Wine's, not the command's: run it again, at most twice, and say so. A run
    // that acts on the command meanwhile is not repeatable, and is left as it came.
    for (int again = 0; again < 2 && launched_by_wine() && !options.while_running &&
                        result.status == 1 && result.out.empty() && result.err.empty();
         ++again) {
        (void)std::fprintf(stderr, "[ WINE     ] a run wrote nothing, status 1: run again\n");
        result = run_command_once(operands, options);
    }
    return result;
}

bool fault_injection_works(std::string& why_not) {
    // strace making one harmless call fail in `true`: it runs only where tracing is allowed.
    std::vector<std::string> argv = {
        "strace", "-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EPERM", "true"};
    std::vector<char*> raw = null_terminated(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why_not = "strace is not installed (Debian: strace)";
        return false;
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
        why_not = "strace cannot trace a process here (ptrace is not allowed)";
        return false;
    }
    return true;
}

// Tries the same open_terminal that run_command relies on, then closes whatever was opened.
// `why_not` is left alone on success.
bool terminals_work(std::string& why_not) {
    int master = -1;
    int other = -1;
    open_terminal(master, other);
    if (other >= 0) {
        close(other);
    }
    if (master >= 0) {
        close(master);
    }
    if (other < 0) {
        why_not = "no pseudo-terminal can be made here (is /dev/pts mounted?)";
        return false;
    }
    return true;
}
