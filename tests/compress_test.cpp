// Each compression called directly, against the portable one: random chaining values, random
// runs of blocks at random byte offsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compression_param.hpp"

namespace {

class Compression : public testing::TestWithParam<compression> {};

SHA1DIGEST_FOR_EACH_COMPRESSION(Compression);

TEST_P(Compression, AgreesWithPortableOnRandomRunsAtRandomOffsets) {
    SHA1DIGEST_SKIP_UNLESS_RUNNABLE(GetParam());
    // A fixed seed, so that a failure names a trial that can be run again.
    std::mt19937 random(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::uniform_int_distribution<unsigned> byte(0, 255);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t blocks = 1 + random() % 40;
        const std::size_t offset = random() % 16;
        std::vector<std::uint8_t> message(offset + 64 * blocks);
        for (std::uint8_t& b : message) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        std::uint32_t expected[5];
        for (std::uint32_t& word : expected) {
            word = static_cast<std::uint32_t>(random());
        }
        std::uint32_t actual[5];
        std::memcpy(actual, expected, sizeof actual);

        std::vector<std::uint8_t> copy = message;
        compress_portable(expected, copy.data() + offset, blocks);
        GetParam().compress(actual, message.data() + offset, blocks);
        EXPECT_EQ(std::memcmp(actual, expected, sizeof actual), 0)
            << "trial " << trial << ": " << blocks << " blocks at offset " << offset;
    }
}

TEST(CompressionList, PlainCompressionsCloseTheListAndAlwaysRun) {
    // Every host, whatever its processor, has the fast plain one and the reference behind it.
    const auto all = sha1_compressions();
    ASSERT_GE(all.size(), 2U);
    EXPECT_STREQ(all[all.size() - 2].name, "scalar");
    EXPECT_TRUE(all[all.size() - 2].host_can_run);
    EXPECT_STREQ(all.back().name, "portable");
    EXPECT_TRUE(all.back().host_can_run);
}

}  // namespace

namespace {

TEST(Dispatch, PicksTheCompressionExpectedForThisProcessor) {
    // CI names the compression each processor it runs on should get, real or emulated.
    const char* expected = std::getenv("SHA1DIGEST_EXPECT_COMPRESSION");
    if (expected == nullptr) {
        GTEST_SKIP() << "SHA1DIGEST_EXPECT_COMPRESSION is not set";
    }
    sha1_choose_compression(nullptr);
    compress_function* best = sha1_best_compression();
    std::string picked = "none of the list";
    for (const compression& c : sha1_compressions()) {
        if (c.compress == best) {
            picked = c.name;
        }
    }
    EXPECT_EQ(picked, expected);
}

}  // namespace
