#include "command_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment variable `name`, or the build's own value when it is not set.
std::string setting(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : built_in;
}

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
        raw.push_back(word.data());
    }
    raw.push_back(nullptr);
    return raw;
}

}  // namespace

bool command_is_windows() {
    const std::string command = setting("SHA1DIGEST_COMMAND", SHA1DIGEST_COMMAND);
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

command_result run_command(const std::vector<std::string>& operands, const run_options& options) {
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
    }
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (options.while_running) {
        options.while_running();
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);

    command_result result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                          read_file(out_path), read_file(err_path)};
    unlink(out_path);
    unlink(err_path);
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
        why_not = "strace is not installed";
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
