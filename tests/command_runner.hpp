// Runs the built command as a child process and captures what it did.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct command_result {
    int status;  // the exit status; -1 if the process did not exit normally
    std::string out;
    std::string err;
    int signal = 0;  // the signal that ended the process, or 0
};

// The command while it runs, for a test that acts on it meanwhile.
class running_command {
public:
    running_command(pid_t pid, int error_reader) : pid_(pid), reader_(error_reader) {}
    pid_t pid() const { return pid_; }
    // Waits up to `milliseconds` for the command to write to its terminal, and keeps what it
    // wrote; returns at once without a terminal.
    void poll(int milliseconds);
    // What the command wrote to its terminal so far.
    const std::string& seen() const { return seen_; }
    // Sets the terminal's width, as a window resized does.
    void resize(unsigned short columns);
    // Types `keys` at the terminal, as a person does.
    void type(const std::string& keys);

private:
    pid_t pid_;
    int reader_;
    std::string seen_;
};

// Where standard output goes: captured, closed, /dev/full, or a pipe that nothing reads (its
// read end closed before the command starts).
enum class output_target { capture, closed, full_device, broken_pipe };

// Where standard error goes: a file, a pipe, or a pseudo-terminal, as a person at a terminal
// would see it. What arrives there is the result's `err` in each case.
enum class error_target { file, pipe, terminal };

struct run_options {
    output_target target = output_target::capture;
    error_target errors = error_target::file;
    bool output_on_terminal = false;      // standard output on the same terminal as errors
    unsigned short terminal_columns = 0;  // the terminal's width; 0 leaves it unknown
    std::string directory;                // the child's working directory, if not empty
    std::function<void(running_command&)> while_running;  // called after the start
    std::vector<std::string> wrapper;  // a program and its arguments to run it under
    // A process group of its own, as a shell gives each job: signals sent to it reach it
    // alone, and a stop is not discarded as in a group that no shell watches.
    bool own_process_group = false;
    // The terminal, which standard error must then be, as the command's controlling one, in a
    // session of its own, as a shell's terminal is: what is typed is echoed (a control
    // character as ^C), and ^C, ^\ and ^Z become signals to the command.
    bool controlling_terminal = false;
    // TERM for the command, whatever the tests' own: a terminal emulator's by default, as an
    // interactive shell has it; empty for none.
    std::string term = "xterm-256color";
};

// Runs the built command with `operands`, standard input /dev/null, under `options.wrapper`
// if one is given. The environment variables
// SHA1DIGEST_COMMAND (the command's path) and SHA1DIGEST_LAUNCHER (a program and its
// arguments, separated by spaces, to run it through, such as an emulator) override the build's
// own values.
command_result run_command(const std::vector<std::string>& operands,
                           const run_options& options = {});

// What `argv` (a program, found on PATH, and its arguments) writes to standard output, run to
// its end; "(did not start)" if it could not be started.
std::string output_of(std::vector<std::string> argv);

// True when the command under test is a Windows program (run through Wine, say).
bool command_is_windows();

// True when the command runs through a launcher (an emulator), whose process is what a
// test's signals reach.
bool command_is_launched();

// The path of the command under test, for a test that starts it some other way.
std::string command_path();

// `text` with each "\n" written as the command's platform writes a line end to a text stream.
std::string text_lines(const std::string& text);

// Whether strace can run a program here and make its system calls fail on demand; if not,
// `why_not` says why.
bool fault_injection_works(std::string& why_not);

// Whether a pseudo-terminal can be made here (a root without /dev/pts cannot); if not, `why_not`
// says why.
bool terminals_work(std::string& why_not);
