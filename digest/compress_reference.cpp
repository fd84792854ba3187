// The reference compression: 80 rounds, each a call to one of five round functions, picked by
// the round number. The working words stay where they are; the pointers handed to a round
// rotate instead. The message schedule is a ring of 16 words kept in the block itself.
#include <cstring>

#include "compress.hpp"
#include "sha1_constants.hpp"

namespace {

using round_function = void(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                            std::uint32_t* e);

std::uint32_t work[5];
std::uint32_t round_index;
// The block being compressed. Bytes, not words: a block may start at any address, so every
// word goes through std::memcpy.
std::uint8_t* schedule;

constexpr std::uint32_t rotl32(std::uint32_t word, unsigned n) {
    n &= 31;
    return n == 0 ? word : (word << n) | (word >> (32 - n));
}

std::uint32_t load_word(unsigned i) {
    std::uint32_t word = 0;
    std::memcpy(&word, schedule + std::size_t{4} * (i % 16), sizeof word);
    return word;
}

void store_word(unsigned i, std::uint32_t word) {
    std::memcpy(schedule + std::size_t{4} * (i % 16), &word, sizeof word);
}

// W[t] from the words of rounds t-3, t-8, t-14 and t-16, which the ring holds at these places.
std::uint32_t expand_schedule() {
    const unsigned t = round_index;
    const std::uint32_t word =
        rotl32(load_word(t - 8) ^ load_word(t - 3) ^ load_word(t + 2) ^ load_word(t), 1);
    store_word(t, word);
    return word;
}

constexpr std::uint32_t choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return ((c ^ d) & b) ^ d;
}

constexpr std::uint32_t parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return b ^ c ^ d;
}

constexpr std::uint32_t majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (b & c) | ((b | c) & d);
}

void finish_round(std::uint32_t* a, std::uint32_t* b, std::uint32_t* e, std::uint32_t f,
                  std::uint32_t w, std::uint32_t k) {
    *e += rotl32(*a, 5) + f + w + k;
    *b = rotl32(*b, 30);
}

void round_0_15(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                std::uint32_t* e) {
    // The message is big-endian whatever the host: build the word from its bytes.
    // cppcheck-suppress redundantInitialization ; cppcheck 2.10 misreads this as assigning schedule
    const std::uint8_t* bytes = schedule + std::size_t{4} * round_index;
    const std::uint32_t w = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                            std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
    store_word(round_index, w);
    finish_round(a, b, e, choose(*b, *c, *d), w, ROUND_CONSTANT[0]);
}

void round_16_19(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                 std::uint32_t* e) {
    finish_round(a, b, e, choose(*b, *c, *d), expand_schedule(), ROUND_CONSTANT[0]);
}

void round_20_39(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                 std::uint32_t* e) {
    finish_round(a, b, e, parity(*b, *c, *d), expand_schedule(), ROUND_CONSTANT[1]);
}

void round_40_59(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                 std::uint32_t* e) {
    finish_round(a, b, e, majority(*b, *c, *d), expand_schedule(), ROUND_CONSTANT[2]);
}

void round_60_79(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                 std::uint32_t* e) {
    finish_round(a, b, e, parity(*b, *c, *d), expand_schedule(), ROUND_CONSTANT[3]);
}

round_function* pick_round(std::uint32_t t) {
    if (t < 16) {
        return round_0_15;
    }
    if (t < 20) {
        return round_16_19;
    }
    if (t < 40) {
        return round_20_39;
    }
    if (t < 60) {
        return round_40_59;
    }
    return round_60_79;
}

void sha1_compress(std::uint32_t* chain, std::uint8_t* block) {
    std::memcpy(work, chain, sizeof work);
    schedule = block;
    for (round_index = 0; round_index < 80; ++round_index) {
        // Round t's "a" is the word that round t-1 wrote as its "e".
        const std::uint32_t t = round_index;
        pick_round(t)(&work[(80 - t) % 5], &work[(81 - t) % 5], &work[(82 - t) % 5],
                      &work[(83 - t) % 5], &work[(84 - t) % 5]);
    }
    for (unsigned i = 0; i < 5; ++i) {
        chain[i] += work[i];
    }
}

}  // namespace

void compress_reference(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    for (std::size_t i = 0; i < block_count; ++i) {
        sha1_compress(chain, blocks + i * 64);
    }
}
