// A file past 4 GiB, so that a 32-bit byte count anywhere would show. The file is sparse:
// markers at its start, across the 4 GiB boundary and at its end, zeros between.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command_runner.hpp"

namespace {

void write_at(int fd, const std::string& text, off_t offset) {
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
}

TEST(LargeFile, SparseFilePastFourGibibytes) {
    char path[] = "/tmp/sha1digest-large-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    constexpr off_t FOUR_GIB = off_t{1} << 32;
    ASSERT_EQ(ftruncate(fd, FOUR_GIB + 100), 0);
    write_at(fd, "begin", 0);
    write_at(fd, "across", FOUR_GIB - 3);
    write_at(fd, "end", FOUR_GIB + 97);
    close(fd);

    // Expected digest computed once with sha1sum on the same file.
    const command_result result = run_command({path});
    unlink(path);
    EXPECT_EQ(result.out, "8d4ebf38 b2f9faae 845ec507 ecb7d85f a33a0b37 \n");
    EXPECT_EQ(result.status, 0);
}

}  // namespace
