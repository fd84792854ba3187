// Files past 4 GiB, so that a 32-bit byte count anywhere would show. The files are sparse:
// zeros, with markers where a marker helps (start, across the 4 GiB boundary, end).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_runner.hpp"
#include "sha1.hpp"
#include "support.hpp"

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

TEST(LargeRun, ARunOfNearlyFourGibibytesAfterAPendingByte) {
    // The longest run sha1_absorb takes, 2^32 - 1 bytes, with a byte pending: the run reaches
    // past the pending block although its length and the pending count add up to 2^32.
    if (sizeof(void*) < 8) {
        GTEST_SKIP() << "a 32-bit address space has no room for the run";
    }
    constexpr std::size_t RUN = 0xFFFFFFFF;
    void* mapped = mmap(nullptr, RUN, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::uint8_t first = 'x';
    sha1_reset();
    sha1_absorb(&first, 1);
    sha1_absorb(static_cast<std::uint8_t*>(mapped), static_cast<std::uint32_t>(RUN));
    std::uint8_t whole[SHA1_DIGEST_SIZE];
    sha1_finish(whole);
    munmap(mapped, RUN);

    // The same bytes in 16 KiB pieces, each zeroed again: the engine rewrites what it absorbs.
    std::vector<std::uint8_t> piece(16384);
    first = 'x';
    sha1_reset();
    sha1_absorb(&first, 1);
    for (std::size_t done = 0; done < RUN;) {
        const std::size_t count = std::min(piece.size(), RUN - done);
        std::fill(piece.begin(), piece.end(), 0);
        sha1_absorb(piece.data(), static_cast<std::uint32_t>(count));
        done += count;
    }
    std::uint8_t pieces[SHA1_DIGEST_SIZE];
    sha1_finish(pieces);
    // (printf x; head -c 4294967295 /dev/zero) | sha1sum
    EXPECT_EQ(to_hex(whole, sizeof whole), "84328aab26056637587ab896adeab00247eb6998");
    EXPECT_EQ(to_hex(pieces, sizeof pieces), "84328aab26056637587ab896adeab00247eb6998");
}

}  // namespace
