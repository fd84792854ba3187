// Runs the built command as a child process and captures what it did.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct command_result {
    int status;  // the exit status; -1 if the process did not exit normally
    std::string out;
    std::string err;
};

enum class output_target { capture, closed, full_device };

// Where standard error goes: a file, a pipe, or a pseudo-terminal, as a person at a terminal
// would see it. What arrives there is the result's `err` in each case.
enum class error_target { file, pipe, terminal };

struct run_options {
    output_target target = output_target::capture;
    error_target errors = error_target::file;
    bool output_on_terminal = false;      // standard output on the same terminal as errors
    unsigned short terminal_columns = 0;  // the terminal's width; 0 leaves it unknown
    std::string directory;                // the child's working directory, if not empty
    std::function<void()> while_running;  // called after the start, before the wait
    std::vector<std::string> wrapper;     // a program and its arguments to run it under
};

// Runs the built command with `operands`, standard input /dev/null, under `options.wrapper`
// if one is given. The environment variables
// SHA1DIGEST_COMMAND (the command's path) and SHA1DIGEST_LAUNCHER (a program and its
// arguments, separated by spaces, to run it through, such as an emulator) override the build's
// own values.
command_result run_command(const std::vector<std::string>& operands,
                           const run_options& options = {});

// True when the command under test is a Windows program (run through Wine, say).
bool command_is_windows();

// `text` with each "\n" written as the command's platform writes a line end to a text stream.
std::string text_lines(const std::string& text);

// Whether strace can run a program here and make its system calls fail on demand; if not,
// `why_not` says why.
bool fault_injection_works(std::string& why_not);

// Whether a pseudo-terminal can be made here (a root without /dev/pts cannot); if not, `why_not`
// says why.
bool terminals_work(std::string& why_not);
