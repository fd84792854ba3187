// The engine through its public face: sha1_reset, sha1_absorb, sha1_finish.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compression_param.hpp"
#include "sha1.hpp"
#include "support.hpp"

namespace {

// Every engine test runs once with each compression built in, the engine forced to use it.
class Engine : public testing::TestWithParam<compression> {
protected:
    void SetUp() override {
        SHA1DIGEST_SKIP_UNLESS_RUNNABLE(GetParam());
        sha1_choose_compression(GetParam().compress);
    }
    void TearDown() override { sha1_choose_compression(nullptr); }
};

SHA1DIGEST_FOR_EACH_COMPRESSION(Engine);

std::string finish_hex() {
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_finish(digest);
    return to_hex(digest, sizeof digest);
}

// The digest of `message`, absorbed in one run starting `offset` bytes into a scratch buffer.
std::string digest_at(const std::vector<std::uint8_t>& message, std::size_t offset = 0) {
    std::vector<std::uint8_t> buffer(offset);
    buffer.insert(buffer.end(), message.begin(), message.end());
    buffer.push_back(0);  // so that data() is never null, even for the empty message
    sha1_reset();
    sha1_absorb(buffer.data() + offset, static_cast<std::uint32_t>(message.size()));
    return finish_hex();
}

// The digest of `message` fed in runs whose lengths cycle through `sizes`.
std::string digest_in_pieces(const std::vector<std::uint8_t>& message,
                             const std::vector<std::size_t>& sizes) {
    std::vector<std::uint8_t> copy = message;
    sha1_reset();
    std::size_t done = 0;
    for (std::size_t i = 0; done < copy.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], copy.size() - done);
        sha1_absorb(copy.data() + done, static_cast<std::uint32_t>(size));
        done += size;
    }
    return finish_hex();
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST_P(Engine, NistVectorsWholeMessage) {
    const std::vector<test_vector> vectors = load_all_vectors();
    ASSERT_EQ(vectors.size(), 129U);
    for (const test_vector& v : vectors) {
        EXPECT_EQ(digest_at(v.message), v.digest) << "message of " << v.length << " bytes";
    }
}

TEST_P(Engine, NistVectorsUnevenPiecesAtOddAddresses) {
    // Piece sizes that straddle block boundaries in every way, 0 included.
    const std::vector<std::vector<std::size_t>> schedules = {
        {1}, {0, 3, 61, 64, 65, 127, 0, 7}, {63, 1, 130}, {200, 5, 64, 64, 9}};
    for (const test_vector& v : load_all_vectors()) {
        for (const auto& sizes : schedules) {
            EXPECT_EQ(digest_in_pieces(v.message, sizes), v.digest)
                << "message of " << v.length << " bytes, pieces starting " << sizes[0];
        }
        EXPECT_EQ(digest_at(v.message, 3), v.digest) << "message of " << v.length << " bytes at +3";
    }
}

TEST_P(Engine, PublishedSamplesOneTwoAndManyBlocks) {
    EXPECT_EQ(digest_at(bytes_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest_at(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digest_at(std::vector<std::uint8_t>(1000000, 'a')),
              "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_P(Engine, FinishEmptyMessageWithoutAnyAbsorb) {
    sha1_reset();
    EXPECT_EQ(finish_hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_P(Engine, FinishPendingBytesAroundThePaddingLimit) {
    // 55 pending bytes leave room for the 0x80 byte and the length in one block; 56 to 63 need a
    // second block; 64 leave none pending. Each with and without a whole block before it.
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {55, "e7e036d462c840b6d8d00a5a056200c48e92b308"},
        {56, "ba20bee37bc324bd95849d903be9173f49f8915b"},
        {63, "a99c0a984b1c4837d91731c8777b091e85ff104d"},
        {64, "2dc6bbd1960538a79c4f4e55d9e1c0aa91c5fa0d"},
        {119, "4978ef272e1dbb722b4d168dfff76e4437f834ad"},
        {120, "da1294e323c8b3cd697be9b4cf42d08047b2559a"},
        {127, "d31a56dab47090800742b17bc277d775652c7a44"},
        {128, "c83672c79a39719e517f410584e87c520cc38dcb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest_at(pattern(c.length)), c.digest) << c.length << " bytes";
        EXPECT_EQ(digest_in_pieces(pattern(c.length), {1}), c.digest)
            << c.length << " bytes, bytewise";
    }
}

TEST_P(Engine, AbsorbFirstBlockIsCopiedAndLeftAsItWas) {
    // With nothing pending, the first 64 bytes of a run are staged in the engine's own block.
    for (const std::uint32_t length : {64U, 128U}) {
        std::vector<std::uint8_t> bytes = pattern(length);
        sha1_reset();
        sha1_absorb(bytes.data(), length);
        EXPECT_EQ(std::memcmp(bytes.data(), pattern(64).data(), 64), 0) << length << " bytes";
    }
}

TEST(ReferenceCompression, RewritesBlocksCompressedInPlace) {
    // The reference compression keeps its message schedule in the block itself, so an absorb of
    // 128 bytes with nothing pending compresses the second 64 where they lie and rewrites them.
    sha1_choose_compression(compress_reference);
    std::vector<std::uint8_t> bytes = pattern(128);
    sha1_reset();
    sha1_absorb(bytes.data(), 128);
    EXPECT_EQ(std::memcmp(bytes.data(), pattern(64).data(), 64), 0);
    EXPECT_NE(std::memcmp(bytes.data() + 64, pattern(128).data() + 64, 64), 0);
    EXPECT_EQ(finish_hex(), "c83672c79a39719e517f410584e87c520cc38dcb");
    sha1_choose_compression(nullptr);
}

TEST_P(Engine, AbsorbBlocksAtEveryAlignment) {
    const std::vector<std::uint8_t> message = pattern(128);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        EXPECT_EQ(digest_at(message, offset), "c83672c79a39719e517f410584e87c520cc38dcb")
            << "offset " << offset;
    }
}

TEST_P(Engine, BitCountRunsOfHalfAGibibyteCarryIntoTheHighWord) {
    // Runs of 5, 2^29 - 6 and 2^29 + 3 bytes: the last adds its high part through the shift by
    // 29 and wraps the low word, carrying into the high word. 2^30 + 2 bytes in all.
    const std::size_t runs[] = {5, (std::size_t{1} << 29) - 6, (std::size_t{1} << 29) + 3};
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[runs[2]]);
    sha1_reset();
    std::uint64_t offset = 0;
    for (const std::size_t run : runs) {
        fill_pattern(buffer.get(), run, offset);
        sha1_absorb(buffer.get(), static_cast<std::uint32_t>(run));
        offset += run;
    }
    EXPECT_EQ(finish_hex(), "b167dc4491e836ccd292bd09761c270c09396f47");
}

}  // namespace
