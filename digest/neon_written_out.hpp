// What the two NEON compressions written out instruction by instruction share
// (compress_aarch64_neon.cpp, compress_arm32_neon.cpp): the Ops of the first block's schedule,
// the vector instructions as asm statements, and the frame over the blocks. A leaf defines,
// before it includes this, each instruction's spelling in its instruction set
// (SHA1DIGEST_VECTOR_XOR, _ADD, _EXTRACT and its _EXTRACT_UNIT, _SHIFT_RIGHT,
// _SHIFT_LEFT_INSERT, _REVERSE_BYTES); after it, its rounds and the schedule beside them.
// Internal linkage, as in rounds.hpp.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "vector_schedule.hpp"

#if !defined(SHA1DIGEST_VECTOR_XOR) || !defined(SHA1DIGEST_VECTOR_EXTRACT_UNIT)
#error "the leaf gives the vector instructions' spellings before it includes neon_written_out.hpp"
#endif

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

struct ops_neon {
    using vector = uint32x4_t;
    static constexpr int LANES = 1;
    static constexpr bool FAR_RECURRENCE = true;
    static constexpr bool ROUNDS_ADD_CONSTANT = false;  // the schedule stores W + K

    static vector load_big_endian(const std::uint8_t* const (&lane)[1], int offset) {
        return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(lane[0] + offset)));
    }
    static void store(std::uint32_t* words, vector v) { vst1q_u32(words, v); }
    static vector words_2_to_5(vector low, vector high) { return vextq_u32(low, high, 2); }
    static vector shift_down_one_word(vector v) { return vextq_u32(v, vdupq_n_u32(0), 1); }
    static vector first_word_to_last(vector v) { return vextq_u32(vdupq_n_u32(0), v, 1); }
    static vector bitwise_xor(vector x, vector y) { return veorq_u32(x, y); }
    static vector xor4(vector a, vector b, vector c, vector d) {
        return veorq_u32(veorq_u32(a, b), veorq_u32(c, d));
    }
    template <int N>
    static vector rotl(vector v) {
        // Shift left and insert the bits shifted out: two instructions.
        return vsliq_n_u32(vshrq_n_u32(v, 32 - N), v, N);
    }
    static vector add(vector x, vector y) { return vaddq_u32(x, y); }
    static vector broadcast(std::uint32_t word) { return vdupq_n_u32(word); }
};

// The vector instructions both written-out compressions use, in the leaf's spelling, one to an
// asm statement, volatile: each stays where it is put.
[[gnu::always_inline]] inline uint32x4_t vector_xor(uint32x4_t x, uint32x4_t y) {
    uint32x4_t result;
    __asm__ volatile(SHA1DIGEST_VECTOR_XOR : "=w"(result) : "w"(x), "w"(y));
    return result;
}

[[gnu::always_inline]] inline uint32x4_t vector_add(uint32x4_t x, uint32x4_t y) {
    uint32x4_t result;
    __asm__ volatile(SHA1DIGEST_VECTOR_ADD : "=w"(result) : "w"(x), "w"(y));
    return result;
}

// The words of `low` from word Words on, then the first Words words of `high`.
template <int Words>
[[gnu::always_inline]] inline uint32x4_t vector_extract(uint32x4_t low, uint32x4_t high) {
    uint32x4_t result;
    __asm__ volatile(SHA1DIGEST_VECTOR_EXTRACT
                     : "=w"(result)
                     : "w"(low), "w"(high), "n"(Words * SHA1DIGEST_VECTOR_EXTRACT_UNIT));
    return result;
}

template <int N>
[[gnu::always_inline]] inline uint32x4_t vector_shift_right(uint32x4_t x) {
    uint32x4_t result;
    __asm__ volatile(SHA1DIGEST_VECTOR_SHIFT_RIGHT : "=w"(result) : "w"(x), "n"(N));
    return result;
}

// Shifts x left by N into `into`, whose low N bits stay: with `into` = x >> (32 - N), rotl(x, N).
template <int N>
[[gnu::always_inline]] inline void vector_shift_left_insert(uint32x4_t& into, uint32x4_t x) {
    __asm__ volatile(SHA1DIGEST_VECTOR_SHIFT_LEFT_INSERT : "+w"(into) : "w"(x), "n"(N));
}

[[gnu::always_inline]] inline uint32x4_t vector_reverse_bytes(uint32x4_t words) {
    uint32x4_t result;
    __asm__ volatile(SHA1DIGEST_VECTOR_REVERSE_BYTES : "=w"(result) : "w"(words));
    return result;
}

// The frame both instruction sets' written-out code shares: the first block's schedule made
// before the rounds, then each block's rounds making the next block's schedule beside them,
// the last block its own again in place of one past the run. Schedule and Rounds are the
// leaf's written_out::schedule and written_out::rounds.
template <class Schedule, class Rounds>
void compress_written_out(std::uint32_t* chain_words, const std::uint8_t* blocks,
                          std::size_t count) {
    if (count == 0) {
        return;
    }
    // 32-byte aligned, as each pair of steps' W + K is: clang's VST1 of a pair claims it
    // (":256"), whatever the pointer, and a core faults on a store that breaks the claim.
    alignas(32) std::uint32_t words[2][80];
    {
        const std::uint8_t* const first[1] = {blocks};
        vector_schedule<ops_neon>(first, words[0]).steps(std::make_integer_sequence<int, 20>{});
    }
    // Word by word, not by memcpy: with its address taken, the chain stays in memory, and each
    // block would wait for it there (g++ and clang alike).
    std::uint32_t chain[5] = {chain_words[0], chain_words[1], chain_words[2], chain_words[3],
                              chain_words[4]};
    Schedule next{};
    // Constant indices throughout, or GCC keeps the schedule in memory.
    next.zero = vdupq_n_u32(0);
    next.k[0] = vdupq_n_u32(ROUND_CONSTANT[0]);
    next.k[1] = vdupq_n_u32(ROUND_CONSTANT[1]);
    next.k[2] = vdupq_n_u32(ROUND_CONSTANT[2]);
    next.k[3] = vdupq_n_u32(ROUND_CONSTANT[3]);
    // Opaque, or clang on 32-bit ARM loads them again from constant pools placed among the
    // rounds, each with a branch around it.
    __asm__("" : "+w"(next.k[0]), "+w"(next.k[1]), "+w"(next.k[2]), "+w"(next.k[3]));
    std::uint32_t* current = words[0];
    std::uint32_t* following = words[1];
    for (std::size_t i = 0; i < count; ++i) {
        next.block = blocks + 64 * (i + 1 < count ? i + 1 : i);
        next.out = following;
        auto r = Rounds::start(chain, current);
        r.run(next);
        r.add_to(chain);
        std::swap(current, following);
    }
    chain_words[0] = chain[0];
    chain_words[1] = chain[1];
    chain_words[2] = chain[2];
    chain_words[3] = chain[3];
    chain_words[4] = chain[4];
}

}  // namespace
