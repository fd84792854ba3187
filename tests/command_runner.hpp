// Runs the built command as a child process and captures what it did.
#pragma once

#include <string>
#include <vector>

struct command_result {
    int status;  // the exit status; -1 if the process did not exit normally
    std::string out;
    std::string err;
};

enum class output_target { capture, closed, full_device };

// Runs the command with `operands`. The command's path comes from the SHA1DIGEST_COMMAND
// environment variable; SHA1DIGEST_LAUNCHER, when set, names a program (and its arguments,
// separated by spaces) to run it through, such as an emulator.
// `directory`, when not empty, is the child's working directory.
command_result run_command(const std::vector<std::string>& operands,
                           output_target target = output_target::capture,
                           const std::string& directory = "");
