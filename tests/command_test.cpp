// The command as its users see it: run as a process, output and status captured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.hpp"
#include "sha1.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// "da39a3ee5e6b..." as the command prints it: five groups, each followed by a space.
std::string digest_line(const std::string& hex) {
    std::string line;
    for (std::size_t i = 0; i < hex.size(); i += 8) {
        line += hex.substr(i, 8) + " ";
    }
    return text_lines(line + "\n");
}

// The C library's text for `error`, as the command prints it: the test is built with the same
// C library as the command, and each library words its messages its own way.
std::string reason(int error) {
    return std::strerror(error);
}

run_options output_to(output_target target) {
    run_options options;
    options.target = target;
    return options;
}

run_options in_directory(const fs::path& directory) {
    run_options options;
    options.directory = directory.string();
    return options;
}

run_options feeding(std::function<void()> feed) {
    run_options options;
    options.while_running = [feed = std::move(feed)](running_command&) { feed(); };
    return options;
}

class Command : public testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "sha1digest-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string make_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir;
};

TEST_F(Command, PrintsTheDigestLineOfFilesAroundTheChunkSize) {
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {16383, "98fbb5d0d8d9e4e10a6c430f0b47ca6e76e6a792"},
        {16384, "1ac20ae08b2b2f41c00570701e38031f1b785a13"},
        {16385, "2591752d364d84584beeadfe9f7e9f720ddc94ab"},
        {65536, "14bb9ad73f541faad1d0aeb0c16a804d89b34545"},
    };
    for (const auto& c : cases) {
        const std::string path =
            make_file("pattern-" + std::to_string(c.length), pattern(c.length));
        const command_result result = run_command({path});
        EXPECT_EQ(result.out, digest_line(c.digest)) << c.length << " bytes";
        EXPECT_EQ(result.err, "") << c.length << " bytes";
        EXPECT_EQ(result.status, 0) << c.length << " bytes";
    }
}

TEST_F(Command, OutputBytesAreExact) {
    // Lowercase, leading zeros kept (0d, 09), a space after every group, the last one included.
    const command_result empty = run_command({make_file("empty", {})});
    EXPECT_EQ(empty.out, text_lines("da39a3ee 5e6b4b0d 3255bfef 95601890 afd80709 \n"));
    const command_result abc = run_command({make_file("abc", {'a', 'b', 'c'})});
    EXPECT_EQ(abc.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"));
    EXPECT_EQ(abc.out.find("abc"), std::string::npos) << "the file name is never printed";
}

TEST_F(Command, WithoutOperandPrintsUsage) {
    const command_result result = run_command({});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text_lines("usage: sha1digest FILE\n"));
    EXPECT_EQ(result.status, 2);
}

TEST_F(Command, FileThatCannotBeOpened) {
    const std::string regular = make_file("regular", {'x'});
    const std::string locked = make_file("locked", {'x'});
    chmod(locked.c_str(), 0);
    struct failed_open {
        std::string path;
        int error;
    };
    std::vector<failed_open> cases = {
        {(dir / "missing").string(), ENOENT},
        {regular + "/inside", command_is_windows() ? ENOENT : ENOTDIR},
        {locked, EACCES},
    };
    if (command_is_windows()) {
        // Windows will not open a directory as a file at all; elsewhere the read fails instead.
        cases.push_back({dir.string(), EACCES});
    }
    for (const auto& c : cases) {
        run_options options;
        // Root opens any file: as root, the locked one is opened by a process without any
        // capability, as an unprivileged user would. Wine's server, which opens files for a
        // Windows program, keeps the capabilities of the root that started it.
        if (c.path == locked && geteuid() == 0) {
            if (command_is_windows()) {
                std::printf("[ SKIPPED  ] %s: Wine's server opens it as root\n", c.path.c_str());
                continue;
            }
            options.wrapper = {"setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"};
        }
        const command_result result = run_command({c.path}, options);
        EXPECT_EQ(result.out, "") << c.path;
        EXPECT_EQ(result.err, text_lines("sha1digest: " + c.path + ": " + reason(c.error) + "\n"));
        EXPECT_EQ(result.status, 1) << c.path;
    }
}

TEST_F(Command, ReadThatFailsPrintsNoDigest) {
    if (command_is_windows()) {
        GTEST_SKIP() << "Windows opens neither a directory nor /proc/self/mem as a file";
    }
    // Opening succeeds on both; reading fails (EISDIR; EIO for page 0 of the address space).
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.string(), EISDIR},
        {"/proc/self/mem", EIO},
    };
    for (const auto& c : cases) {
        if (!fs::exists(c.path)) {  // macOS has no /proc
            std::printf("[ SKIPPED  ] %s: not on this system\n", c.path.c_str());
            continue;
        }
        const command_result result = run_command({c.path});
        EXPECT_EQ(result.out, "") << c.path;
        EXPECT_EQ(result.err, text_lines("sha1digest: " + c.path + ": " + reason(c.error) + "\n"));
        EXPECT_EQ(result.status, 1) << c.path;
    }
}

TEST_F(Command, WriteErrorsAreReported) {
    const std::string path = make_file("abc", {'a', 'b', 'c'});
    const struct {
        output_target target;
        int error;
    } cases[] = {
        {output_target::full_device, ENOSPC},
        {output_target::closed, EBADF},
    };
    for (const auto& c : cases) {
        if (c.target == output_target::full_device && !fs::exists("/dev/full")) {  // macOS
            std::printf("[ SKIPPED  ] /dev/full: not on this system\n");
            continue;
        }
        const command_result result = run_command({path}, output_to(c.target));
        EXPECT_EQ(result.err, text_lines("sha1digest: write error: " + reason(c.error) + "\n"));
        EXPECT_EQ(result.status, 1) << reason(c.error);
    }
}

TEST_F(Command, AnyModificationTimeTheSystemHolds) {
    // Before 1970, and far enough ahead that nanoseconds since the epoch pass 63 bits: the
    // times are compared as the system gives them, and the file is not taken for changed.
    const struct {
        std::int64_t seconds;
        long nanoseconds;
    } cases[] = {{-1000000000, 5}, {9300000000, 999999999}, {0, 0}};
    const std::string path = make_file("abc", {'a', 'b', 'c'});
    for (const auto& c : cases) {
        timespec times[2] = {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(c.seconds);
        times[1].tv_nsec = c.nanoseconds;
        if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
            std::printf("[ SKIPPED  ] %lld: the file system holds no such time\n",
                        static_cast<long long>(c.seconds));
            continue;
        }
        const command_result result = run_command({path});
        EXPECT_EQ(result.out, digest_line("a9993e364706816aba3e25717850c26c9cd0d89d")) << c.seconds;
        EXPECT_EQ(result.err, "") << c.seconds;
        EXPECT_EQ(result.status, 0) << c.seconds;
    }
}

TEST_F(Command, AClosedPipeEndsTheRunAsTheSignalOrTheErrorSays) {
    // `sha1digest FILE | head -c 0`: the default action of SIGPIPE ends the run by it, which a
    // shell reports as 141; with SIGPIPE ignored, the write fails with EPIPE, which is reported.
    if (command_is_windows()) {
        GTEST_SKIP() << "Windows has no SIGPIPE";
    }
    const std::string path = make_file("abc", {'a', 'b', 'c'});
    run_options options = output_to(output_target::broken_pipe);
    options.wrapper = {"env", "--default-signal=PIPE"};
    const command_result ended = run_command({path}, options);
    EXPECT_EQ(ended.signal, SIGPIPE);
    EXPECT_EQ(ended.err, "");
    options.wrapper = {"env", "--ignore-signal=PIPE"};
    const command_result reported = run_command({path}, options);
    EXPECT_EQ(reported.signal, 0);
    EXPECT_EQ(reported.status, 1);
    EXPECT_EQ(reported.err, "sha1digest: write error: " + reason(EPIPE) + "\n");
}

TEST_F(Command, OnlyTheFirstOperandIsDigestedAndTheFirstIgnoredIsNamed) {
    const std::string first = make_file("abc", {'a', 'b', 'c'});
    const std::string second = make_file("empty", {});
    const struct {
        std::vector<std::string> operands;
        std::string err;
    } cases[] = {
        {{first, second}, "sha1digest: extra operand ignored: " + second + "\n"},
        {{first, "a b", "-x", second}, "sha1digest: 3 extra operands ignored, the first: 'a b'\n"},
    };
    for (const auto& c : cases) {
        const command_result result = run_command(c.operands);
        EXPECT_EQ(result.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"));
        EXPECT_EQ(result.err, text_lines(c.err));
        EXPECT_EQ(result.status, 0);
    }
    // The first one missing: the same line, before the first one's own message.
    const command_result missing = run_command({"missing", "abc"}, in_directory(dir));
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, text_lines("sha1digest: extra operand ignored: abc\n"
                                      "sha1digest: missing: " +
                                      reason(ENOENT) + "\n"));
    EXPECT_EQ(missing.status, 1);
}

TEST_F(Command, OperandsStartingWithADashArePaths) {
    // Standard input is /dev/null here: reading it would print the empty message's digest.
    make_file("-", {'a', 'b', 'c'});
    make_file("--help", {'a', 'b', 'c'});
    for (const std::string operand : {"-", "--help"}) {
        const command_result result = run_command({operand}, in_directory(dir));
        EXPECT_EQ(result.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"))
            << operand;
        EXPECT_EQ(result.status, 0) << operand;
    }
    const command_result missing = run_command({"-v"}, in_directory(dir));
    EXPECT_EQ(missing.err, text_lines("sha1digest: -v: " + reason(ENOENT) + "\n"));
    EXPECT_EQ(missing.status, 1);
}

TEST_F(Command, OddButReadableInputs) {
    if (command_is_windows()) {
        GTEST_SKIP() << "FIFOs and /dev/null are POSIX files";
    }
    // A FIFO is read to its end like a file; /dev/null is an empty file.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const command_result fed = run_command({fifo}, feeding([&] {
                                               const int fd = open(fifo.c_str(), O_WRONLY);
                                               ASSERT_GE(fd, 0);
                                               ASSERT_EQ(write(fd, "abc", 3), 3);
                                               close(fd);
                                           }));
    EXPECT_EQ(fed.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"));
    EXPECT_EQ(fed.status, 0);

    const command_result null_device = run_command({"/dev/null"});
    EXPECT_EQ(null_device.out, text_lines("da39a3ee 5e6b4b0d 3255bfef 95601890 afd80709 \n"));
    EXPECT_EQ(null_device.status, 0);
}

TEST_F(Command, PathsWithNewlinesAndBytesThatAreNotUtf8AreOpenedAsTheyAre) {
    if (command_is_windows()) {
        GTEST_SKIP() << "Windows names hold neither newlines nor bytes that are not UTF-8";
    }
    const std::string path = make_file("a name\nwith \xff\xfe bytes", {'a', 'b', 'c'});
    const command_result found = run_command({path});
    EXPECT_EQ(found.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"));
    EXPECT_EQ(found.status, 0);
}

// What bash makes of `quoted` as a word: the bytes it stands for.
std::string read_back_by_bash(const std::string& quoted) {
    return output_of({"bash", "-c", "printf %s " + quoted});
}

TEST_F(Command, NamesInMessagesAreQuotedAsAShellReadsThem) {
    // Each name is missing. The message holds it in one printable line: plain where nothing in
    // it means anything to a shell or a terminal, else in a form the system's shell reads back
    // as the name: bash's, and on Windows PowerShell's.
    const struct {
        const char* name;
        const char* shown;
        const char* on_windows;  // nullptr: a Windows command line cannot carry it
    } cases[] = {
        {"no\nsuch\x1b[31mred", "$'no\\nsuch\\033[31mred'",
         "\"no$([char]0x000A)such$([char]0x001B)[31mred\""},
        {"carriage\rreturn", "$'carriage\\rreturn'", "\"carriage$([char]0x000D)return\""},
        {"bell\a\b\t\v\f", "$'bell\\a\\b\\t\\v\\f'",
         "\"bell$([char]0x0007)$([char]0x0008)$([char]0x0009)$([char]0x000B)$([char]0x000C)\""},
        {"delete\x7f"
         "1",
         "$'delete\\1771'", "\"delete$([char]0x007F)1\""},
        {"C1 control \xc2\x9b"
         "31m",
         "$'C1 control \\302\\23331m'", "\"C1 control $([char]0x009B)31m\""},
        {"it's \\ and\n", "$'it\\'s \\\\ and\\n'", "\"it's \\ and$([char]0x000A)\""},
        {"not utf-8 \xff", "$'not utf-8 \\377'", nullptr},
        // ESC in three bytes: a lenient decoder, and so a lenient terminal, takes it as ESC.
        {"overlong \xe0\x80\x9b[31m", "$'overlong \\340\\200\\233[31m'", nullptr},
        {"cut short \xce", "$'cut short \\316'", nullptr},
        // Text that reads as the message's own, and what a shell would split, expand or run.
        {"x: Permission denied", "'x: Permission denied'", "'x: Permission denied'"},
        {"it's a \"quoted\" \\ name", "'it'\\''s a \"quoted\" \\ name'",
         "'it''s a \"quoted\" \\ name'"},
        {"$HOME*?[a]{b,c}~;&|<>()`#!", "'$HOME*?[a]{b,c}~;&|<>()`#!'",
         "'$HOME*?[a]{b,c}~;&|<>()`#!'"},
        {"Ελληνικά 日本", "'Ελληνικά 日本'", "'Ελληνικά 日本'"},
        // ASCII alone once escaped, and escaped where a backslash follows a byte past ASCII:
        // Big5 and GBK read 中's last byte and a backslash as one character.
        {"中'; echo INJECTED; #\u200b", "$'\\344\\270\\255\\'; echo INJECTED; #\\342\\200\\213'",
         "\"中'; echo INJECTED; #$([char]0x200B)\""},
        {"表\\x", "$'\\350\\241\\250\\\\x'", "表\\x"},
        // Invisible, or turning the text around it: right-to-left override, line separator,
        // left-to-right mark, first strong isolate, no-break space, zero-width no-break space,
        // Hangul filler (default ignorable, though a letter).
        {"evil\u202etxt.exe", "$'evil\\342\\200\\256txt.exe'", "\"evil$([char]0x202E)txt.exe\""},
        {"one\u2028two", "$'one\\342\\200\\250two'", "\"one$([char]0x2028)two\""},
        {"mark\u200e", "$'mark\\342\\200\\216'", "\"mark$([char]0x200E)\""},
        {"\u2068isolate", "$'\\342\\201\\250isolate'", "\"$([char]0x2068)isolate\""},
        {"no\u00a0break", "$'no\\302\\240break'", "\"no$([char]0x00A0)break\""},
        {"\ufeffbom", "$'\\357\\273\\277bom'", "\"$([char]0xFEFF)bom\""},
        {"x\u3164y", "$'x\\343\\205\\244y'", "\"x$([char]0x3164)y\""},
        // Plain: letters of any script, digits and the punctuation a shell reads as itself.
        {"Ελληνικά-日本_v1.2+3,4%5=6@7:8/9", "Ελληνικά-日本_v1.2+3,4%5=6@7:8/9",
         "'Ελληνικά-日本_v1.2+3,4%5=6@7:8/9'"},
        {"Ελληνικά-日本_v1.2+3%5=6:8/9", "Ελληνικά-日本_v1.2+3%5=6:8/9",
         "Ελληνικά-日本_v1.2+3%5=6:8/9"},
        {"", "''", "''"},
    };
    for (const auto& c : cases) {
        if (command_is_windows() && c.on_windows == nullptr) {
            continue;
        }
        const std::string shown = command_is_windows() ? c.on_windows : c.shown;
        const command_result result = run_command({c.name}, in_directory(dir));
        // The reason is the system's: Windows refuses control characters in names outright.
        const std::string start = "sha1digest: " + shown + ": ";
        EXPECT_EQ(result.err.substr(0, start.size()), start)
            << "status " << result.status << ", signal " << result.signal;
        if (!command_is_windows()) {
            EXPECT_EQ(result.err, start + reason(ENOENT) + "\n");
        }
        EXPECT_EQ(read_back_by_bash(c.shown), c.name) << c.shown;
        const std::string line_end = text_lines("\n");
        ASSERT_GE(result.err.size(), line_end.size()) << shown;
        EXPECT_EQ(result.err.substr(result.err.size() - line_end.size()), line_end) << shown;
        const std::string line = result.err.substr(0, result.err.size() - line_end.size());
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](unsigned char b) {
            return b < 0x20 || b == 0x7f;
        })) << shown;
        EXPECT_EQ(result.status, 1) << shown;
    }
}

TEST_F(Command, NamesOutsideTheAnsiCodePage) {
    // On Windows the narrow command line and fopen lose these characters; run there by CI.
    const std::string name = "Ελληνικά-日本.txt";
    const command_result found = run_command({make_file(name, {'a', 'b', 'c'})});
    EXPECT_EQ(found.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"));
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.status, 0);

    const command_result missing = run_command({"missing-" + name}, in_directory(dir));
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              text_lines("sha1digest: missing-" + name + ": " + reason(ENOENT) + "\n"));
    EXPECT_EQ(missing.status, 1);
}

TEST_F(Command, PathsPastWindowsMaxPath) {
    // Eight folders of fifty characters: past Windows' MAX_PATH (260) whether the name is given
    // whole or from the test directory.
    fs::path relative;
    for (int depth = 0; depth < 8; ++depth) {
        relative /= std::string(49, static_cast<char>('a' + depth)) + std::to_string(depth);
    }
    fs::create_directories(dir / relative);
    relative /= "abc";
    const std::string whole = make_file(relative.string(), {'a', 'b', 'c'});
    ASSERT_GT(relative.string().size(), 400U);
    const std::string abc_line = text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n");
    for (const command_result& found :
         {run_command({whole}), run_command({relative.string()}, in_directory(dir))}) {
        EXPECT_EQ(found.out, abc_line);
        EXPECT_EQ(found.err, "");
        EXPECT_EQ(found.status, 0);
    }
    // A missing file there is reported by the name as given.
    const std::string missing = (relative.parent_path() / "missing").string();
    const command_result not_found = run_command({missing}, in_directory(dir));
    EXPECT_EQ(not_found.err, text_lines("sha1digest: " + missing + ": " + reason(ENOENT) + "\n"));
    EXPECT_EQ(not_found.status, 1);
}

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The command under strace, tracing `calls` into `log` with each of `faults` injected
// (strace -e inject=CALLS:FAULT); with `only_path`, just the calls on that file.
std::vector<std::string> under_strace(const std::string& log, const std::string& calls,
                                      const std::vector<std::string>& faults,
                                      const std::string& only_path) {
    // LeakSanitizer cannot work under ptrace; in a sanitizer build the other command tests
    // check for leaks.
    std::vector<std::string> wrapper = {
        "strace", "-qq", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=" + calls};
    for (const std::string& fault : faults) {
        wrapper.insert(wrapper.end(), {"-e", "inject=" + fault});
    }
    if (!only_path.empty()) {
        wrapper.insert(wrapper.end(), {"-P", only_path});
    }
    return wrapper;
}

// The tests that run the command under strace: a Linux program, where strace can run.
class CommandUnderStrace : public Command {
protected:
    void SetUp() override {
        if (command_is_windows()) {
            GTEST_SKIP() << "strace traces Linux programs";
        }
        if (std::string why_not; !fault_injection_works(why_not)) {
            GTEST_SKIP() << why_not;
        }
        Command::SetUp();
    }
};

// System calls made to fail with strace: faults that no file on disk can be made to show.
TEST_F(CommandUnderStrace, InjectedFaultsAreReported) {
    // 100000 bytes take seven reads of 16384 (the fourth fails after 49152 bytes), and the
    // digest line is the process's first write. Each C library reads and writes with calls of
    // its own choosing (glibc read and write, musl readv and writev): the fault goes into
    // every one of them. In the expected texts PATH is the file's path.
    const std::string digest = "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n";
    const std::string eio = reason(EIO);
    const struct {
        const char* calls;
        const char* fault;  // strace -e inject=CALLS:FAULT
        bool on_the_file;   // only the system calls on the input file, not every one
        std::vector<std::uint8_t> content;
        std::string out;
        std::string err;
    } cases[] = {
        {"read,readv", "error=EIO:when=4", true, pattern(100000), "", "sha1digest: PATH: " + eio},
        {"close", "error=EIO", true, {'a', 'b', 'c'}, digest, "sha1digest: PATH: " + eio},
        {"write,writev",
         "error=EIO:when=1",
         false,
         {'a', 'b', 'c'},
         "",
         "sha1digest: write error: " + eio},
    };
    const std::string log = (dir / "strace.log").string();
    for (const auto& c : cases) {
        const std::string path = make_file("input", c.content);
        const std::string calls = c.calls;
        run_options options;
        options.wrapper =
            under_strace(log, calls, {calls + ":" + c.fault}, c.on_the_file ? path : "");
        const command_result result = run_command({path}, options);
        const std::string trace = file_text(log);
        ASSERT_NE(trace.find("(INJECTED)"), std::string::npos)
            << "strace made none of " << calls << " fail: the command never called them\n"
            << trace;
        std::string err = c.err + "\n";
        if (const std::size_t at = err.find("PATH"); at != std::string::npos) {
            err.replace(at, 4, path);
        }
        EXPECT_EQ(result.out, c.out) << calls;
        EXPECT_EQ(result.err, err) << calls;
        EXPECT_EQ(result.status, 1) << calls;
    }
}

TEST_F(CommandUnderStrace, ReadsThatMustWaitOrWereInterruptedGoOn) {
    // A read fails with EINTR where a signal came first, and with EAGAIN where the input is
    // non-blocking and has nothing yet (on macOS and the BSDs /dev/fd/N shares the parent's
    // descriptor, flags and all). Neither is a read error: the read is made again, after
    // waiting for bytes, on a regular file and on a FIFO.
    const std::vector<std::uint8_t> bytes = pattern(100000);
    const std::string log = (dir / "strace.log").string();
    for (const char* fault :
         {"error=EINTR:when=2", "error=EAGAIN:when=2", "error=EAGAIN:when=1+2"}) {
        for (const bool fifo : {false, true}) {
            std::string path = (dir / "fifo").string();
            run_options options;
            if (fifo) {
                fs::remove(path);
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                options.while_running = [&](running_command& /*running*/) {
                    const int fd = open(path.c_str(), O_WRONLY);
                    ASSERT_GE(fd, 0);
                    EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
                              static_cast<ssize_t>(bytes.size()));
                    close(fd);
                };
            } else {
                path = make_file("input", bytes);
            }
            options.wrapper =
                under_strace(log, "read,readv", {std::string("read,readv:") + fault}, path);
            const command_result result = run_command({path}, options);
            const std::string what = std::string(fault) + (fifo ? " on a FIFO" : " on a file");
            EXPECT_NE(file_text(log).find("(INJECTED)"), std::string::npos) << what;
            EXPECT_EQ(result.out, digest_line("f73cccd46d903b3f3a75bc1cb1169b7f97f6037c")) << what;
            EXPECT_EQ(result.err, "") << what;
            EXPECT_EQ(result.status, 0) << what;
        }
    }
}

TEST_F(CommandUnderStrace, ARegularFileIsReadInWholeChunks) {
    // Each read is one system call of 16384 bytes into the command's buffer, whatever the C
    // library: six whole chunks of 100000 bytes, the rest, then the end. A stream's own
    // buffering would split them (musl's fread: a readv of 15360 bytes and 1024 of its own).
    const std::string path = make_file("input", pattern(100000));
    const std::string log = (dir / "strace.log").string();
    run_options options;
    options.wrapper = under_strace(log, "read,readv,preadv,pread64", {}, path);
    const command_result result = run_command({path}, options);
    EXPECT_EQ(result.out, digest_line("f73cccd46d903b3f3a75bc1cb1169b7f97f6037c"));
    // "read(3, "\x12"..., 16384) = 16384": the call, the size asked for, what it returned.
    std::vector<std::string> calls;
    std::istringstream trace(file_text(log));
    for (std::string line; std::getline(trace, line);) {
        const std::size_t open = line.find('(');
        const std::size_t equals = line.rfind("= ");
        const std::size_t close = equals == std::string::npos ? equals : line.rfind(')', equals);
        const std::size_t comma = close == std::string::npos ? close : line.rfind(", ", close);
        if (open == std::string::npos || comma == std::string::npos) {
            continue;
        }
        calls.push_back(line.substr(0, open) + " " + line.substr(comma + 2, close - comma - 2) +
                        " -> " + line.substr(equals + 2));
    }
    std::vector<std::string> expected(6, "read 16384 -> 16384");
    expected.insert(expected.end(), {"read 16384 -> 1696", "read 16384 -> 0"});
    EXPECT_EQ(calls, expected) << file_text(log);
}

// 1 MiB of the test pattern, and its digest as sha1sum gives it.
constexpr std::size_t CHANGED_SIZE = std::size_t{1} << 20;
const char* const CHANGED_DIGEST = "c058519eb9d3e3426bf722e900beaeae7d100081";

void append_bytes(const std::string& path, std::size_t count) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> bytes(count, 0xa5);
    ASSERT_EQ(write(fd, bytes.data(), count), static_cast<ssize_t>(count));
    close(fd);
}

// Another process changes the file part-way through the command's read of it: a change to its
// bytes gives no digest; a change that leaves the open file's bytes as they were gives the digest.
TEST_F(CommandUnderStrace, FileChangedWhileReadIsReported) {
    const std::string changed = "sha1digest: PATH: file changed as it was read";
    const struct {
        const char* change;
        std::function<void(const std::string&)> make;
        std::string err;  // empty: the digest of the bytes first there, and status 0
    } cases[] = {
        {"4 KiB overwritten in the middle",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             const std::vector<std::uint8_t> bytes(4096, 0xa5);
             ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), CHANGED_SIZE / 2), 4096);
             close(fd);
         },
         changed},
        {"truncated to 100 KiB",
         [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100 << 10), 0); }, changed},
        {"4 KiB appended", [](const std::string& path) { append_bytes(path, 4096); }, changed},
        // Within one step of a coarse clock (FAT's 2 s, ext3's 1 s), or by rsync --inplace -t,
        // a file grows and keeps its modification time: only its size tells.
        {"4 KiB appended, its modification time set back",
         [](const std::string& path) {
             struct stat before {};
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             append_bytes(path, 4096);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
             struct stat after {};
             ASSERT_EQ(stat(path.c_str(), &after), 0);
             ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
             ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         },
         changed},
        // On a file system of whole seconds (FAT, HFS+, some NFS servers) the seconds are all
        // the modification time has: bytes overwritten, the time a second on, nanoseconds kept.
        {"4 KiB overwritten, its modification time a whole second on",
         [](const std::string& path) {
             struct stat before {};
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             const int fd = open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             const std::vector<std::uint8_t> bytes(4096, 0xa5);
             ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), CHANGED_SIZE / 2), 4096);
             close(fd);
             struct timespec times[2] = {before.st_atim, before.st_mtim};
             ++times[1].tv_sec;
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         changed},
        {"made read-only", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0400), 0); },
         ""},
        {"another file renamed over the path",
         [this](const std::string& path) {
             const std::string other = make_file("other", {'a', 'b', 'c'});
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
         },
         ""},
    };
    const std::string log = (dir / "strace.log").string();
    for (const auto& c : cases) {
        const std::string path = make_file("input", pattern(CHANGED_SIZE));
        run_options options;
        // 64 reads held back 20 ms each: the change lands after the second, well before the end.
        options.wrapper = under_strace(log, "read,readv", {"read,readv:delay_exit=20000"}, path);
        options.while_running = [&](running_command&) {
            // strace writes each call's line as it returns; the log may hold other lines too
            // (the signals an emulator takes itself, under qemu), which are no reads.
            for (int waited = 0;; ++waited) {
                std::istringstream trace(file_text(log));
                int reads = 0;
                for (std::string line; std::getline(trace, line);) {
                    reads += line.rfind("read(", 0) == 0 || line.rfind("readv(", 0) == 0 ? 1 : 0;
                }
                if (reads >= 2) {
                    break;
                }
                ASSERT_LT(waited, 2000) << "the command made no reads in 20 s";
                usleep(10000);
            }
            c.make(path);
        };
        fs::remove(log);
        const command_result result = run_command({path}, options);
        if (c.err.empty()) {
            EXPECT_EQ(result.out, digest_line(CHANGED_DIGEST)) << c.change;
            EXPECT_EQ(result.err, "") << c.change;
            EXPECT_EQ(result.status, 0) << c.change;
        } else {
            std::string err = c.err;
            err.replace(err.find("PATH"), 4, path);
            EXPECT_EQ(result.out, "") << c.change;
            EXPECT_EQ(result.err, err + "\n") << c.change;
            EXPECT_EQ(result.status, 1) << c.change;
        }
        fs::remove(path);
    }
}

// Without strace to slow it, under Wine say: a file that grows all through the run.
TEST_F(Command, FileGrowingThroughoutTheReadIsReported) {
    const std::string path = make_file("growing", pattern(std::size_t{32} << 20));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            append_bytes(path, 4096);
            usleep(1000);
        }
    });
    const command_result result = run_command({path});
    done = true;
    writer.join();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text_lines("sha1digest: " + path + ": file changed as it was read\n"));
    EXPECT_EQ(result.status, 1);
}

// Files under /proc say their size is 0 and hold bytes all the same.
TEST_F(Command, ProcFilesAreReadWhole) {
    const std::string path = "/proc/version";
    if (command_is_windows()) {
        GTEST_SKIP() << "a Windows program sees no /proc";
    }
    if (!fs::exists(path)) {
        GTEST_SKIP() << path << ": not on this system";
    }
    // The bytes as the test reads them, digested by the engine the NIST vectors check.
    const std::string text = file_text(path);
    ASSERT_FALSE(text.empty());
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_reset();
    sha1_absorb(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    sha1_finish(digest);
    const command_result result = run_command({path});
    EXPECT_EQ(result.out, digest_line(to_hex(digest, sizeof digest)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The erasure of the rest of the line (EL), which the command sends on POSIX terminals.
constexpr char CLEAR_TO_END[] = "\033[K";

// What a terminal shows after `bytes`: a carriage return goes back to the start of the line, a
// line feed to the next line (the terminal's usual output translation), CLEAR_TO_END clears
// from the cursor to the end of the line, anything else is drawn over what is there. With
// `columns`, a character after the last column goes to the next line, as xterm wraps. Each
// line is given without its trailing spaces.
std::vector<std::string> screen_after(const std::string& bytes, std::size_t columns = 0) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    const std::string clear = CLEAR_TO_END;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (bytes.compare(at, clear.size(), clear) == 0) {
            if (lines.back().size() > column) {
                lines.back().resize(column);
            }
            at += clear.size() - 1;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            if (columns != 0 && column == columns) {
                lines.emplace_back();
                column = 0;
            }
            std::string& line = lines.back();
            if (line.size() <= column) {
                line.resize(column + 1, ' ');
            }
            line[column++] = c;
        }
    }
    for (std::string& line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Each line the command drew, as written between carriage returns and line feeds, without
// the erasures, which write nothing.
std::vector<std::string> drawn_lines(const std::string& bytes) {
    std::vector<std::string> drawn;
    std::string current;
    const std::string clear = CLEAR_TO_END;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes.compare(at, clear.size(), clear) == 0) {
            at += clear.size() - 1;
        } else if (bytes[at] == '\r' || bytes[at] == '\n') {
            drawn.push_back(current);
            current.clear();
        } else {
            current += bytes[at];
        }
    }
    drawn.push_back(current);
    return drawn;
}

// 4 MiB of the test pattern, and its digest as sha1sum gives it.
constexpr std::size_t SLOW_SIZE = std::size_t{4} << 20;
const char* const SLOW_DIGEST = "8d5ba943a7423e1ce97f6af8a83d5978e9e25ae2";

class Progress : public Command {
protected:
    void SetUp() override {
        if (command_is_windows()) {
            GTEST_SKIP() << "pseudo-terminals are POSIX";
        }
        // A FIFO whose reader is gone fails the write, rather than ending the test.
        (void)signal(SIGPIPE, SIG_IGN);
        Command::SetUp();
    }

    // The 4 MiB file, at slow_path(), read in about three seconds: each of its 256 reads held
    // back 12 ms. With `failing_close`, closing it then fails with EIO.
    command_result run_slowed_file(run_options options, bool failing_close = false) {
        const std::string path = make_file("slow", pattern(SLOW_SIZE));
        std::vector<std::string> faults = {"read,readv:delay_exit=12000"};
        if (failing_close) {
            faults.emplace_back("close:error=EIO");
        }
        options.wrapper = under_strace(
            "/dev/null", failing_close ? "read,readv,close" : "read,readv", faults, path);
        return run_command({path}, options);
    }

    std::string slow_path() const { return (dir / "slow").string(); }

    // The 4 MiB through a FIFO in 64 pieces, about 45 ms apart: about three seconds. After
    // each piece, `after_piece` may act on the command; once the command is gone, the rest is
    // not fed.
    command_result run_slow_fifo(run_options options,
                                 const std::function<void(running_command&)>& after_piece = {}) {
        const std::string fifo = (dir / "fifo").string();
        fs::remove(fifo);  // a run before this one's
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::vector<std::uint8_t> bytes = pattern(SLOW_SIZE);
        options.while_running = [&](running_command& running) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            constexpr std::size_t PIECE = SLOW_SIZE / 64;
            for (std::size_t at = 0; at < SLOW_SIZE; at += PIECE) {
                // Short or failed only where the command has gone; the digest tells.
                if (write(fd, bytes.data() + at, PIECE) != static_cast<ssize_t>(PIECE)) {
                    break;
                }
                running.poll(45);
                if (after_piece) {
                    after_piece(running);
                }
            }
            close(fd);
        };
        return run_command({fifo}, options);
    }

    // A FIFO that `feed` writes to as it likes while the command reads it.
    command_result run_fed_fifo(run_options options,
                                const std::function<void(int, running_command&)>& feed) {
        const std::string fifo = (dir / "fed").string();
        fs::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        options.while_running = [&](running_command& running) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            feed(fd, running);
            close(fd);
        };
        return run_command({fifo}, options);
    }

    bool can_slow_reads() {
        std::string why_not;
        if (!fault_injection_works(why_not)) {
            std::printf("[ SKIPPED  ] the slowed regular file: %s\n", why_not.c_str());
            return false;
        }
        return true;
    }
};

// The runs that need a pseudo-terminal: a root without /dev/pts has none.
class ProgressOnTerminal : public Progress {
protected:
    void SetUp() override {
        Progress::SetUp();
        if (std::string why_not; !IsSkipped() && !terminals_work(why_not)) {
            GTEST_SKIP() << why_not;
        }
    }
};

run_options errors_to(error_target target, unsigned short columns = 0) {
    run_options options;
    options.errors = target;
    options.terminal_columns = columns;
    return options;
}

// The columns a line leaves free after it: the terminal's echo of ^C, ^\ or ^Z is drawn there,
// and must stay on the line's row for the erasure to find it, short of the last column.
constexpr std::size_t ECHO_ROOM = 2;

// Checks what a terminal holding standard error saw: progress drawn (each drawn line holding
// `expected`), leaving room for an echo before the terminal's last column, and all of it
// erased at the end.
void expect_progress_drawn_then_erased(const command_result& result, const char* expected,
                                       std::size_t columns) {
    const std::vector<std::string> drawn = drawn_lines(result.err);
    std::size_t shown = 0;
    for (const std::string& line : drawn) {
        EXPECT_LT(line.size() + ECHO_ROOM, columns) << "no room for the echo of ^C: " << line;
        if (line.find_first_not_of(' ') != std::string::npos) {
            EXPECT_NE(line.find(expected), std::string::npos) << line;
            EXPECT_NE(line.find("/s"), std::string::npos) << "no speed: " << line;
            ++shown;
        }
    }
    EXPECT_GE(shown, 2U) << "progress was not drawn and redrawn:\n" << result.err;
    EXPECT_EQ(screen_after(result.err), std::vector<std::string>{}) << "left on the terminal";
}

TEST_F(ProgressOnTerminal, RegularFileShowsPercentageOnATerminalAndLeavesNoTrace) {
    if (!can_slow_reads()) {
        GTEST_SKIP() << "strace cannot slow the reads here";
    }
    // The terminal's width unknown: 80 columns.
    const command_result result = run_slowed_file(errors_to(error_target::terminal));
    EXPECT_EQ(result.out, digest_line(SLOW_DIGEST));
    EXPECT_EQ(result.status, 0);
    expect_progress_drawn_then_erased(result, "% ", 80);
    EXPECT_NE(result.err.find("4.00 MiB"), std::string::npos) << "no total:\n" << result.err;
    EXPECT_NE(result.err.find(" left"), std::string::npos) << "no time left:\n" << result.err;
}

TEST_F(ProgressOnTerminal, DigestLineAloneStaysOnTheTerminal) {
    if (!can_slow_reads()) {
        GTEST_SKIP() << "strace cannot slow the reads here";
    }
    // Both streams on one narrow terminal, as at an interactive shell.
    run_options options = errors_to(error_target::terminal, 30);
    options.output_on_terminal = true;
    const command_result result = run_slowed_file(options);
    EXPECT_EQ(result.status, 0);
    const std::string line = digest_line(SLOW_DIGEST);
    ASSERT_GE(result.err.size(), line.size());
    EXPECT_EQ(result.err.substr(result.err.size() - line.size()), line);
    EXPECT_NE(result.err.find('%'), std::string::npos) << "progress was not drawn";
    for (const std::string& drawn :
         drawn_lines(result.err.substr(0, result.err.size() - line.size()))) {
        EXPECT_LT(drawn.size() + ECHO_ROOM, 30U) << drawn;
    }
    EXPECT_EQ(screen_after(result.err),
              std::vector<std::string>{line.substr(0, line.find_last_not_of(" \n") + 1)});
}

TEST_F(ProgressOnTerminal, FifoShowsBytesAndSpeedOnATerminal) {
    const command_result result = run_slow_fifo(errors_to(error_target::terminal, 60));
    EXPECT_EQ(result.out, digest_line(SLOW_DIGEST));
    EXPECT_EQ(result.status, 0);
    expect_progress_drawn_then_erased(result, "iB  ", 60);
    EXPECT_EQ(result.err.find('%'), std::string::npos) << "a FIFO has no size:\n" << result.err;
}

TEST_F(Progress, NothingOnAPipe) {
    const command_result fifo = run_slow_fifo(errors_to(error_target::pipe));
    EXPECT_EQ(fifo.out, digest_line(SLOW_DIGEST));
    EXPECT_EQ(fifo.err, "");
    EXPECT_EQ(fifo.status, 0);
    if (can_slow_reads()) {
        const command_result file = run_slowed_file(errors_to(error_target::pipe));
        EXPECT_EQ(file.out, digest_line(SLOW_DIGEST));
        EXPECT_EQ(file.err, "");
        EXPECT_EQ(file.status, 0);
    }
}

TEST_F(ProgressOnTerminal, NothingForAShortRunOnATerminal) {
    const std::string path = make_file("short", pattern(65536));
    const command_result result = run_command({path}, errors_to(error_target::terminal));
    EXPECT_EQ(result.out, digest_line("14bb9ad73f541faad1d0aeb0c16a804d89b34545"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(ProgressOnTerminal, DiagnosticAloneOnATerminal) {
    // Closing the file fails after a slowed read, long enough for progress to be drawn: the
    // terminal is left holding the diagnostic alone.
    if (!can_slow_reads()) {
        GTEST_SKIP() << "strace cannot slow the reads here";
    }
    const command_result result = run_slowed_file(errors_to(error_target::terminal), true);
    EXPECT_EQ(result.out, digest_line(SLOW_DIGEST));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find('%'), std::string::npos) << "progress was not drawn";
    EXPECT_EQ(screen_after(result.err),
              std::vector<std::string>{"sha1digest: " + slow_path() + ": " + reason(EIO)});
}

// The speed a drawn line shows, in bytes a second ("1.25 MiB/s"); -1 where it shows none.
double speed_shown(const std::string& line) {
    const std::size_t per_second = line.find("/s");
    if (per_second == std::string::npos) {
        return -1;
    }
    const std::size_t unit_start = line.rfind(' ', per_second);
    const std::size_t number_start = line.rfind(' ', unit_start - 1);
    const std::string unit = line.substr(unit_start + 1, per_second - unit_start - 1);
    const double number = std::stod(line.substr(number_start + 1, unit_start - number_start - 1));
    const char* const units[] = {"B", "KiB", "MiB", "GiB"};
    double scale = 1;
    for (const char* u : units) {
        if (unit == u) {
            return number * scale;
        }
        scale *= 1024;
    }
    return -1;
}

TEST_F(ProgressOnTerminal, ASlowPipeIsRedrawnAsItsBytesCome) {
    // 1 KiB every 100 ms for four seconds: a read takes what is there, and the line, drawn from
    // the first second on, follows every quarter second.
    const std::vector<std::uint8_t> zeros(1024);
    const command_result result =
        run_fed_fifo(errors_to(error_target::terminal, 80), [&](int fd, running_command& running) {
            for (int piece = 0; piece < 40; ++piece) {
                ASSERT_EQ(write(fd, zeros.data(), zeros.size()), 1024);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                running.poll(0);
            }
        });
    EXPECT_EQ(result.out, digest_line("c90116149196cbf74ffb453ecb3b12945372ebfa"));
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> drawn = drawn_lines(result.err);
    const auto shown = std::count_if(drawn.begin(), drawn.end(), [](const std::string& line) {
        return line.find("/s") != std::string::npos;
    });
    EXPECT_GE(shown, 8) << result.err;
    EXPECT_EQ(screen_after(result.err), std::vector<std::string>{});
}

TEST_F(ProgressOnTerminal, DuringAStallTheLineShowsEverythingRead) {
    // Nothing for a second, then 2 MiB at once, then nothing again: the line drawn meanwhile
    // holds the whole 2 MiB.
    const std::vector<std::uint8_t> bytes = pattern(std::size_t{2} << 20);
    std::vector<std::string> during_stall;
    const command_result result =
        run_fed_fifo(errors_to(error_target::terminal, 80), [&](int fd, running_command& running) {
            running.poll(1100);
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
                ASSERT_GT(written, 0);
                at += static_cast<std::size_t>(written);
            }
            for (int waited = 0; waited < 8; ++waited) {
                running.poll(100);
            }
            during_stall = screen_after(running.seen());
        });
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(during_stall.size(), 1U) << result.err;
    EXPECT_NE(during_stall[0].find("2.00 MiB  "), std::string::npos) << during_stall[0];
}

TEST_F(ProgressOnTerminal, NoLineWhileTheInputIsATerminal) {
    // What is typed is echoed where the line would be drawn, and each redraw would erase it:
    // a run reading a terminal draws nothing, however long it waits.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string typed_on = ptsname(master);
    run_options options = errors_to(error_target::terminal, 80);
    options.while_running = [&](running_command& running) {
        for (const char* typed : {"abc\n", "def\n", "\x04"}) {  // ^D at a line's start: the end
            running.poll(1200);
            ASSERT_EQ(write(master, typed, std::strlen(typed)),
                      static_cast<ssize_t>(std::strlen(typed)));
        }
    };
    const command_result result = run_command({typed_on}, options);
    close(master);
    EXPECT_EQ(result.out, digest_line("e93c8d1836fff1917f4f767ad5d92058bf3c7d5a"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "") << "a line drawn while reading a terminal";
}

TEST_F(ProgressOnTerminal, NoLineForADumbTerminal) {
    // TERM unset or "dumb": no escape sequence, and so no line, which only one could erase.
    for (const char* term : {"dumb", ""}) {
        run_options options = errors_to(error_target::terminal, 80);
        options.term = term;
        const command_result result = run_slow_fifo(options);
        EXPECT_EQ(result.out, digest_line(SLOW_DIGEST)) << "TERM=" << term;
        EXPECT_EQ(result.err, "") << "TERM=" << term;
        EXPECT_EQ(result.status, 0) << "TERM=" << term;
    }
}

TEST_F(ProgressOnTerminal, ABackgroundJobDrawsNothing) {
    // The command as a job of a shell with job control on the terminal, which is the job's
    // controlling terminal: in the foreground the line is drawn, in the background (`&`) it
    // is not, where it would cover the prompt.
    for (const bool background : {false, true}) {
        run_options options = errors_to(error_target::terminal, 80);
        const std::string job = background ? "set -m; \"$@\" & wait $!" : "set -m; \"$@\"";
        options.wrapper = {"sh", "-c",
                           "exec 0<&2; exec setsid --ctty sh -c '" + job + "' sh \"$@\"", "sh"};
        const command_result result = run_slow_fifo(options);
        EXPECT_EQ(result.out, digest_line(SLOW_DIGEST)) << "background " << background;
        EXPECT_EQ(result.status, 0) << "background " << background;
        EXPECT_EQ(result.err.find("/s") != std::string::npos, !background) << result.err;
    }
}

// Whether the latest thing on the terminal is a progress line: each is written in one piece.
bool line_drawn(const std::string& seen) {
    const std::size_t start = seen.rfind('\r');
    return start != std::string::npos && seen.find("/s", start) != std::string::npos &&
           seen.find('\n', start) == std::string::npos;
}

TEST_F(ProgressOnTerminal, SlowReadsAreRedrawnByTheClock) {
    if (!can_slow_reads()) {
        GTEST_SKIP() << "strace cannot slow the reads here";
    }
    // 112 KiB in seven reads and the read that finds the end, each held back 300 ms: every read
    // from the fourth on returns more than a second after the start and more than a redraw's
    // quarter second after the one before, so each one draws.
    const std::string path = make_file("slow", pattern(std::size_t{7} * 16384));
    run_options options = errors_to(error_target::terminal);
    options.wrapper =
        under_strace("/dev/null", "read,readv", {"read,readv:delay_exit=300000"}, path);
    const command_result result = run_command({path}, options);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> drawn = drawn_lines(result.err);
    const auto shown = std::count_if(drawn.begin(), drawn.end(), [](const std::string& line) {
        return line.find("/s") != std::string::npos;
    });
    EXPECT_GE(shown, 5) << result.err;
    EXPECT_EQ(screen_after(result.err), std::vector<std::string>{});
}

TEST_F(ProgressOnTerminal, ANarrowedTerminalGetsLinesOfItsNewWidth) {
    if (!can_slow_reads()) {
        GTEST_SKIP() << "strace cannot slow the reads here";
    }
    // A regular file's line, some 50 columns, drawn at 80; then the window narrowed to 25:
    // every write from then on fits in 24 columns, the erasure of the wider line included, and
    // the reads go on to the right digest.
    std::size_t narrowed_at = std::string::npos;
    run_options options = errors_to(error_target::terminal, 80);
    options.while_running = [&](running_command& running) {
        for (int waited = 0; waited < 200 && !line_drawn(running.seen()); ++waited) {
            running.poll(50);
        }
        narrowed_at = running.seen().size();
        running.resize(25);
    };
    const command_result result = run_slowed_file(options);
    EXPECT_EQ(result.out, digest_line(SLOW_DIGEST));
    EXPECT_EQ(result.status, 0);
    ASSERT_TRUE(line_drawn(result.err.substr(0, narrowed_at))) << "no line drawn:\n" << result.err;
    std::size_t shown = 0;
    for (const std::string& line : drawn_lines(result.err.substr(narrowed_at))) {
        EXPECT_LT(line.size() + ECHO_ROOM, 25U) << line;
        shown += line.find("/s") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(shown, 1U) << "not redrawn after the resize:\n" << result.err;
    EXPECT_EQ(screen_after(result.err), std::vector<std::string>{});
}

// A real terminal emulator that reflows its lines when the window narrows: tmux, run on a
// socket of the test's own.
class ProgressInTmux : public ProgressOnTerminal {
protected:
    void SetUp() override {
        ProgressOnTerminal::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (output_of({"tmux", "-V"}).rfind("tmux ", 0) != 0) {
            GTEST_SKIP() << "no tmux (Debian: tmux)";
        }
        if (command_is_launched()) {
            GTEST_SKIP() << "the command runs under a launcher";
        }
        if (!can_slow_reads()) {
            GTEST_SKIP() << "strace cannot slow the reads here";
        }
    }

    void TearDown() override {
        if (!socket_.empty()) {
            (void)tmux({"kill-server"});
        }
    }

    const std::string& socket() {
        if (socket_.empty()) {
            socket_ = (dir / "tmux.socket").string();
        }
        return socket_;
    }

    std::string tmux(std::vector<std::string> words) {
        words.insert(words.begin(), {"tmux", "-f", "/dev/null", "-S", socket()});
        return output_of(words);
    }

    // What the window holds, its wrapped lines joined, the lines tmux adds and blank ones left
    // out.
    std::vector<std::string> shown() {
        std::vector<std::string> lines;
        // From the start of its history: a reflow pushes rows off the top.
        std::istringstream screen(tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "run"}));
        for (std::string line; std::getline(screen, line);) {
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty() && line.rfind("Pane is dead", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Waits up to 20 s for `done`, checking every 50 ms.
    static bool wait_for(const std::function<bool()>& done) {
        for (int waited = 0; waited < 400; ++waited) {
            if (done()) {
                return true;
            }
            usleep(50000);
        }
        return false;
    }

private:
    std::string socket_;
};

TEST_F(ProgressInTmux, ANarrowedWindowThatReflowsKeepsNoRowOfTheLine) {
    // A regular file's line, some 50 columns, in a window of 100 below three lines of others;
    // narrowed to 20, tmux rewraps it into three rows, which must all be gone when the digest
    // is printed, and the lines above it kept.
    const std::string path = make_file("slow", pattern(SLOW_SIZE));
    const std::string command =
        "printf 'one\\ntwo\\nthree\\n'; strace -qq -o /dev/null -E ASAN_OPTIONS=detect_leaks=0 "
        "-e trace=read,readv -e inject=read,readv:delay_exit=12000 -P " +
        path + " " + command_path() + " " + path;
    // The server it starts keeps the descriptors it was given: none of output_of's pipe.
    const std::string start =
        "exec tmux -f /dev/null -S \"$0\" new-session -d -s run -x 100 "
        "-y 20 \"$1\" \\; set-option -t run remain-on-exit on "
        "</dev/null >/dev/null 2>&1";
    (void)output_of({"sh", "-c", start, socket(), command});
    ASSERT_TRUE(wait_for([&] {
        const std::vector<std::string> lines = shown();
        return !lines.empty() && lines.back().find("% ") != std::string::npos;
    })) << "no line drawn";
    (void)tmux({"resize-window", "-t", "run", "-x", "20"});
    ASSERT_TRUE(wait_for([&] {
        return tmux({"display", "-p", "-t", "run", "#{pane_dead}"}) == "1\n";
    })) << "the command did not end";
    const std::string line = digest_line(SLOW_DIGEST);
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"one", "two", "three",
                                        line.substr(0, line.find_last_not_of(" \n") + 1)}));
}

// Signals from the terminal: they reach the emulator's process where the command is launched
// through one, so these run where the command is the process itself.
class ProgressUnderSignals : public ProgressOnTerminal {
protected:
    void SetUp() override {
        ProgressOnTerminal::SetUp();
        if (!IsSkipped() && command_is_launched()) {
            GTEST_SKIP() << "the command runs under a launcher, which the signals would reach";
        }
        // SIGQUIT's default action dumps core: none of that here.
        const rlimit no_core{0, 0};
        (void)setrlimit(RLIMIT_CORE, &no_core);
    }

    run_options as_a_job() {
        run_options options = errors_to(error_target::terminal, 80);
        options.own_process_group = true;
        return options;
    }
};

// Signals whose default action ends the process, from the terminal, from `timeout` and `kill`,
// and from the system's limits; SIGPIPE aside, which the tests ignore, as the command then does.
std::vector<int> ending_signals() {
    return {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,  SIGXCPU,
            SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGSYS,  SIGRTMIN, SIGRTMAX};
}

TEST_F(ProgressUnderSignals, ASignalThatEndsTheRunErasesTheLineFirst) {
    for (const int signal_number : ending_signals()) {
        bool sent = false;
        const command_result result =
            run_slow_fifo(as_a_job(), [&](const running_command& running) {
                if (!sent && line_drawn(running.seen())) {
                    ASSERT_EQ(kill(running.pid(), signal_number), 0);
                    sent = true;
                }
            });
        ASSERT_TRUE(sent) << "no line drawn:\n" << result.err;
        // Ended by the signal itself, as the shell then reports (130 for SIGINT, ...).
        EXPECT_EQ(result.signal, signal_number) << strsignal(signal_number);
        EXPECT_EQ(result.out, "") << strsignal(signal_number);
        EXPECT_EQ(screen_after(result.err), std::vector<std::string>{})
            << strsignal(signal_number) << " left the line on the terminal";
    }
}

TEST_F(ProgressUnderSignals, CtrlCAndItsEchoAreErasedWithTheLine) {
    // Typed at the terminal, ^C is echoed after the line; at a width where that would wrap, the
    // erasure would clear the new row alone and leave the line behind. The line is some 20
    // columns: one of these widths is one more than its length.
    for (unsigned short columns = 18; columns <= 23; ++columns) {
        run_options options = errors_to(error_target::terminal, columns);
        options.controlling_terminal = true;
        bool typed = false;
        const command_result result = run_slow_fifo(options, [&](running_command& running) {
            if (!typed && running.seen().find("iB") != std::string::npos) {
                running.type("\x03");
                typed = true;
            }
        });
        ASSERT_TRUE(typed) << "no line drawn:\n" << result.err;
        EXPECT_EQ(result.signal, SIGINT) << columns << " columns";
        EXPECT_EQ(screen_after(result.err, columns), std::vector<std::string>{})
            << columns << " columns: " << result.err;
    }
}

TEST_F(ProgressUnderSignals, StoppedAndContinuedItFinishesRight) {
    // Ctrl-Z while a read waits: the line is erased before the stop, drawn again after
    // SIGCONT, and the run ends with the right digest.
    std::size_t continued_at = std::string::npos;
    std::vector<std::string> while_stopped;
    const command_result result = run_slow_fifo(as_a_job(), [&](running_command& running) {
        if (continued_at != std::string::npos || !line_drawn(running.seen())) {
            return;
        }
        ASSERT_EQ(kill(running.pid(), SIGTSTP), 0);
        int wait_status = 0;
        ASSERT_EQ(waitpid(running.pid(), &wait_status, WUNTRACED), running.pid());
        ASSERT_TRUE(WIFSTOPPED(wait_status)) << "not stopped";
        running.poll(100);
        while_stopped = screen_after(running.seen());
        continued_at = running.seen().size();
        ASSERT_EQ(kill(running.pid(), SIGCONT), 0);
    });
    ASSERT_NE(continued_at, std::string::npos) << "no line drawn:\n" << result.err;
    EXPECT_EQ(while_stopped, std::vector<std::string>{}) << "the line stayed while stopped";
    EXPECT_NE(result.err.find("/s", continued_at), std::string::npos)
        << "not drawn again after SIGCONT:\n"
        << result.err;
    EXPECT_EQ(result.out, digest_line(SLOW_DIGEST));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(screen_after(result.err), std::vector<std::string>{});
}

TEST_F(ProgressUnderSignals, TheSpeedAfterAStopIsTheReadingSpeed) {
    // Stopped for two seconds a second and a half into a steady read: after fg the speed shown
    // is the speed of reading, not of reading and standing still.
    std::size_t continued_at = std::string::npos;
    std::size_t pieces = 0;
    const command_result result = run_slow_fifo(as_a_job(), [&](running_command& running) {
        if (++pieces != 32 || continued_at != std::string::npos) {
            return;
        }
        ASSERT_EQ(kill(running.pid(), SIGTSTP), 0);
        int wait_status = 0;
        ASSERT_EQ(waitpid(running.pid(), &wait_status, WUNTRACED), running.pid());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        running.poll(0);
        continued_at = running.seen().size();
        ASSERT_EQ(kill(running.pid(), SIGCONT), 0);
    });
    ASSERT_NE(continued_at, std::string::npos);
    EXPECT_EQ(result.out, digest_line(SLOW_DIGEST));
    double before = -1;
    for (const std::string& line : drawn_lines(result.err.substr(0, continued_at))) {
        before = speed_shown(line) > 0 ? speed_shown(line) : before;
    }
    ASSERT_GT(before, 0) << "no speed before the stop:\n" << result.err;
    std::size_t after = 0;
    for (const std::string& line : drawn_lines(result.err.substr(continued_at))) {
        if (speed_shown(line) > 0) {
            EXPECT_GT(speed_shown(line), before / 2) << line << " after " << before << " B/s";
            ++after;
        }
    }
    EXPECT_GE(after, 1U) << "no speed after the stop:\n" << result.err;
}

TEST_F(ProgressUnderSignals, NoHandlerWithoutATerminal) {
    // Standard error a pipe: the signals keep their default actions (the kernel's list of
    // caught signals, SigCgt, has none of them), and Ctrl-C ends the run as it would anyway.
    if (!fs::exists("/proc/self/status")) {
        GTEST_SKIP() << "no /proc/PID/status here";
    }
    for (const error_target target : {error_target::pipe, error_target::terminal}) {
        std::string caught;
        run_options options = as_a_job();
        options.errors = target;
        int pieces = 0;
        const command_result result = run_slow_fifo(options, [&](const running_command& running) {
            // A few pieces in, the command is well into its reads.
            if (++pieces != 5) {
                return;
            }
            std::ifstream status("/proc/" + std::to_string(running.pid()) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("SigCgt:", 0) == 0) {
                    caught = line.substr(line.find_first_not_of(" \t", 7));
                }
            }
            ASSERT_EQ(kill(running.pid(), SIGINT), 0);
        });
        const unsigned long long mask = std::stoull(caught, nullptr, 16);
        unsigned long long watched = 1ULL << (SIGTSTP - 1);
        for (const int signal_number : ending_signals()) {
            // The sanitizers' runtime catches SIGSEGV itself, terminal or none.
            if (signal_number != SIGSEGV) {
                watched |= 1ULL << (signal_number - 1);
            }
        }
        EXPECT_EQ(mask & watched, target == error_target::pipe ? 0 : watched) << caught;
        EXPECT_EQ(result.signal, SIGINT);
    }
}

}  // namespace
