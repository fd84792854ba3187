// The command as its users see it: run as a process, output and status captured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_runner.hpp"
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
    options.while_running = std::move(feed);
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
        const char* reason;
    };
    std::vector<failed_open> cases = {
        {(dir / "missing").string(), "No such file or directory"},
        {regular + "/inside",
         command_is_windows() ? "No such file or directory" : "Not a directory"},
        {locked, "Permission denied"},
    };
    if (command_is_windows()) {
        // Windows will not open a directory as a file at all; elsewhere the read fails instead.
        cases.push_back({dir.string(), "Permission denied"});
    }
    for (const auto& c : cases) {
        if (c.path == locked && geteuid() == 0) {
            std::printf("[ SKIPPED  ] %s: root may open a file without permission\n",
                        c.path.c_str());
            continue;
        }
        const command_result result = run_command({c.path});
        EXPECT_EQ(result.out, "") << c.path;
        EXPECT_EQ(result.err, text_lines("sha1digest: " + c.path + ": " + c.reason + "\n"));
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
        const char* reason;
    } cases[] = {
        {dir.string(), "Is a directory"},
        {"/proc/self/mem", "Input/output error"},
    };
    for (const auto& c : cases) {
        const command_result result = run_command({c.path});
        EXPECT_EQ(result.out, "") << c.path;
        EXPECT_EQ(result.err, text_lines("sha1digest: " + c.path + ": " + c.reason + "\n"));
        EXPECT_EQ(result.status, 1) << c.path;
    }
}

TEST_F(Command, WriteErrorsAreReported) {
    const std::string path = make_file("abc", {'a', 'b', 'c'});
    const struct {
        output_target target;
        const char* reason;
    } cases[] = {
        {output_target::full_device, "No space left on device"},
        {output_target::closed, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        const command_result result = run_command({path}, output_to(c.target));
        EXPECT_EQ(result.err,
                  text_lines(std::string("sha1digest: write error: ") + c.reason + "\n"));
        EXPECT_EQ(result.status, 1) << c.reason;
    }
}

TEST_F(Command, OnlyTheFirstOperandIsUsed) {
    const std::string first = make_file("abc", {'a', 'b', 'c'});
    const std::string second = make_file("empty", {});
    for (const std::vector<std::string>& operands :
         {std::vector<std::string>{first, second}, {first, (dir / "missing").string(), "-x"}}) {
        const command_result result = run_command(operands);
        EXPECT_EQ(result.out, text_lines("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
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
    EXPECT_EQ(missing.err, text_lines("sha1digest: -v: No such file or directory\n"));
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

TEST_F(Command, NamesInMessagesNeverReachTheTerminalRaw) {
    // Each name is missing. The message holds it in one printable line, quoted where it holds
    // a control character or is not UTF-8, and as it is where it need not be.
    const struct {
        const char* name;
        const char* shown;
        bool utf8;  // a Windows command line can carry it
    } cases[] = {
        {"no\nsuch\x1b[31mred", "$'no\\nsuch\\033[31mred'", true},
        {"carriage\rreturn", "$'carriage\\rreturn'", true},
        {"bell\a\b\t\v\f", "$'bell\\a\\b\\t\\v\\f'", true},
        {"delete\x7f"
         "1",
         "$'delete\\1771'", true},
        {"C1 control \xc2\x9b"
         "31m",
         "$'C1 control \\302\\23331m'", true},
        {"it's \\ and\n", "$'it\\'s \\\\ and\\n'", true},
        {"not utf-8 \xff", "$'not utf-8 \\377'", false},
        {"cut short \xce", "$'cut short \\316'", false},
        {"it's a \"quoted\" \\ name", "it's a \"quoted\" \\ name", true},
        {"Ελληνικά 日本", "Ελληνικά 日本", true},
    };
    for (const auto& c : cases) {
        if (command_is_windows() && !c.utf8) {
            continue;
        }
        const command_result result = run_command({c.name}, in_directory(dir));
        // The reason is the system's: Windows refuses control characters in names outright.
        const std::string start = "sha1digest: " + std::string(c.shown) + ": ";
        EXPECT_EQ(result.err.substr(0, start.size()), start);
        if (!command_is_windows()) {
            EXPECT_EQ(result.err, start + "No such file or directory\n");
        }
        const std::string line_end = text_lines("\n");
        ASSERT_GE(result.err.size(), line_end.size()) << c.shown;
        EXPECT_EQ(result.err.substr(result.err.size() - line_end.size()), line_end) << c.shown;
        const std::string line = result.err.substr(0, result.err.size() - line_end.size());
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](unsigned char b) {
            return b < 0x20 || b == 0x7f;
        })) << c.shown;
        EXPECT_EQ(result.status, 1) << c.shown;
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
              text_lines("sha1digest: missing-" + name + ": No such file or directory\n"));
    EXPECT_EQ(missing.status, 1);
}

// System calls made to fail with strace: faults that no file on disk can be made to show.
TEST_F(Command, InjectedFaultsAreReported) {
    if (command_is_windows()) {
        GTEST_SKIP() << "strace traces Linux programs";
    }
    std::string why_not;
    if (!fault_injection_works(why_not)) {
        GTEST_SKIP() << why_not;
    }
    // 100000 bytes take seven reads of 16384 (the fourth fails after 49152 bytes), and the
    // digest line is the process's first write. In the expected texts PATH is the file's path.
    const std::string digest = "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d \n";
    const struct {
        const char* fault;  // strace -e inject=
        bool on_the_file;   // only the system calls on the input file, not every one
        std::vector<std::uint8_t> content;
        std::string out;
        const char* err;
    } cases[] = {
        {"read:error=EIO:when=4", true, pattern(100000), "",
         "sha1digest: PATH: Input/output error\n"},
        {"close:error=EIO",
         true,
         {'a', 'b', 'c'},
         digest,
         "sha1digest: PATH: Input/output error\n"},
        {"write:error=EIO:when=1",
         false,
         {'a', 'b', 'c'},
         "",
         "sha1digest: write error: Input/output error\n"},
    };
    for (const auto& c : cases) {
        const std::string path = make_file("input", c.content);
        const std::string call = std::string(c.fault).substr(0, std::string(c.fault).find(':'));
        run_options options;
        // LeakSanitizer cannot work under ptrace; in a sanitizer build the other command tests
        // check for leaks.
        options.wrapper = {"strace", "-qq",
                           "-o",     "/dev/null",
                           "-E",     "ASAN_OPTIONS=detect_leaks=0",
                           "-e",     "trace=" + call,
                           "-e",     std::string("inject=") + c.fault};
        if (c.on_the_file) {
            options.wrapper.insert(options.wrapper.end(), {"-P", path});
        }
        const command_result result = run_command({path}, options);
        std::string err = c.err;
        if (const std::size_t at = err.find("PATH"); at != std::string::npos) {
            err.replace(at, 4, path);
        }
        EXPECT_EQ(result.out, c.out) << c.fault;
        EXPECT_EQ(result.err, err) << c.fault;
        EXPECT_EQ(result.status, 1) << c.fault;
    }
}

}  // namespace
