/*
 * Computes a SHA-1 digest of a message that arrives in pieces, kept in file-level state, so only
 * one message can be in progress. sha1_reset must come first, as it sets the compression and
 * starting chain. sha1_absorb compresses full blocks and holds back the rest; sha1_finish sends
 * padding and length through it, then writes out the chain.
 */
#include "sha1.hpp"

#include <cstring>

#include "dispatch.hpp"
#include "sha1_constants.hpp"

namespace {

struct context {
    std::uint32_t chain[5];
    std::uint32_t bit_count_low;
    std::uint32_t bit_count_high;
    // Holds 0 to 63 bytes between calls, a number derived from bit_count_low.
    std::uint8_t pending_block[SHA1_BLOCK_SIZE];
};

context digest_context;
compress_function* compress = nullptr;
std::uint8_t length_bytes[8];

std::uint8_t pad_first = 0x80;
std::uint8_t pad_zero = 0x00;

// Byte k (0 to 3) of a word, most significant first.
std::uint8_t big_endian_byte(std::uint32_t word, unsigned k) {
    return static_cast<std::uint8_t>(word >> (24 - 8 * k));
}

}  // namespace

void sha1_reset() {
    compress = sha1_best_compression();
    std::memcpy(digest_context.chain, INITIAL_CHAIN, sizeof INITIAL_CHAIN);
    digest_context.bit_count_low = 0;
    digest_context.bit_count_high = 0;
}

void sha1_absorb(std::uint8_t* data, std::uint32_t length) {
    std::uint32_t pending = (digest_context.bit_count_low >> 3) & 63;

    const std::uint32_t added_bits = length << 3;
    digest_context.bit_count_low += added_bits;
    if (digest_context.bit_count_low < added_bits) {
        ++digest_context.bit_count_high;
    }
    // The three bits that length << 3 drops: 2^29 bytes add 0 to the low word and 1 here.
    digest_context.bit_count_high += length >> 29;

    std::uint32_t used = 0;
    // Compared without the sum, which wraps for a run within 64 bytes of 2^32.
    if (length > SHA1_BLOCK_SIZE - 1 - pending) {
        // With 60 pending and length 200, 4 bytes fill the block, 3 blocks follow and 4 bytes stay
        // pending.
        used = SHA1_BLOCK_SIZE - pending;
        std::memcpy(digest_context.pending_block + pending, data, used);
        compress(digest_context.chain, digest_context.pending_block, 1);
        // All further complete blocks in one call, so a compression keeps its state in
        // registers from block to block.
        const std::uint32_t whole_blocks = (length - used) / SHA1_BLOCK_SIZE;
        if (whole_blocks > 0) {
            compress(digest_context.chain, data + used, whole_blocks);
            used += whole_blocks * SHA1_BLOCK_SIZE;
        }
        pending = 0;
    }
    std::memcpy(digest_context.pending_block + pending, data + used, length - used);
}

void sha1_finish(std::uint8_t* digest) {
    // Saved before padding, which advances the bit count too.
    for (unsigned k = 0; k < 8; ++k) {
        const std::uint32_t word =
            k < 4 ? digest_context.bit_count_high : digest_context.bit_count_low;
        length_bytes[k] = big_endian_byte(word, k % 4);
    }
    sha1_absorb(&pad_first, 1);
    // Stops at byte 56 of a block, so the length ends it: 3 message bytes take 52 zeros, 56 take
    // 63.
    while ((digest_context.bit_count_low & 0x1F8) != 0x1C0) {
        sha1_absorb(&pad_zero, 1);
    }
    sha1_absorb(length_bytes, sizeof length_bytes);
    for (unsigned k = 0; k < SHA1_DIGEST_SIZE; ++k) {
        digest[k] = big_endian_byte(digest_context.chain[k / 4], k % 4);
    }
}
