// Files past 4 GiB, so that a 32-bit byte count anywhere would show. The files are sparse:
// zeros, with markers where a marker helps (start, across the 4 GiB boundary, end).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_runner.hpp"

namespace {

constexpr off_t GIB = off_t{1} << 30;

struct marker {
    const char* text;
    off_t offset;
};

TEST(LargeFile, SparseFilesPastFourGibibytes) {
    // Expected digests computed once with sha1sum on the same files.
    const struct {
        off_t size;
        std::vector<marker> markers;
        const char* line;
    } cases[] = {
        {4 * GIB + 100,
         {{"begin", 0}, {"across", 4 * GIB - 3}, {"end", 4 * GIB + 97}},
         "8d4ebf38 b2f9faae 845ec507 ecb7d85f a33a0b37 \n"},
        {5 * GIB, {}, "13edccc7 871c2016 fbe8a2a0 d808e19a 90fbfc63 \n"},
    };
    for (const auto& c : cases) {
        char path[] = "/tmp/sha1digest-large-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        for (const marker& m : c.markers) {
            const std::string text = m.text;
            ASSERT_EQ(pwrite(fd, text.data(), text.size(), m.offset),
                      static_cast<ssize_t>(text.size()));
        }
        close(fd);

        const command_result result = run_command({path});
        unlink(path);
        EXPECT_EQ(result.out, c.line) << c.size << " bytes";
        EXPECT_EQ(result.status, 0) << c.size << " bytes";
    }
}

}  // namespace
