// The 256-bit vector operations of the x86-64 compressions that make the schedules of two
// blocks at once, one in each 128-bit lane, a pair ahead of the scalar rounds with BMI: x86_avx2
// and x86_avx512 (AVX-512VL's instructions on the same registers). All but the schedule's
// four-way exclusive or and its rotation, which each leaf makes in its own way: the same
// intrinsics, built with each file's flags. Internal linkage, as in rounds.hpp.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "rounds_x86_bmi.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// A leaf derives its Ops from this, adding `static vector xor4(vector, vector, vector, vector)`
// and `template <int N> static vector rotl(vector)`.
struct ops_256 : x86_bmi_rounds {
    using vector = __m256i;
    static constexpr int LANES = 2;
    // The far recurrence, with twice the history in registers, takes half the vector
    // instructions from word 32 on: no slower than the plain one built by g++, and faster built
    // by clang (paired with OpenSSL on Zen 3; doc/speed.md has the figures).
    static constexpr bool FAR_RECURRENCE = true;

    static vector load_big_endian(const std::uint8_t* const (&lane)[2], int offset) {
        const __m256i swap_words =
            _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8,
                            9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
        const __m256i words = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane[0] + offset))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane[1] + offset)), 1);
        return _mm256_shuffle_epi8(words, swap_words);
    }
    static void store(std::uint32_t* words, vector v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), v);
    }
    static vector words_2_to_5(vector low, vector high) { return _mm256_alignr_epi8(high, low, 8); }
    static vector shift_down_one_word(vector v) { return _mm256_srli_si256(v, 4); }
    static vector first_word_to_last(vector v) { return _mm256_slli_si256(v, 12); }
    static vector bitwise_xor(vector x, vector y) { return _mm256_xor_si256(x, y); }
    static vector add(vector x, vector y) { return _mm256_add_epi32(x, y); }
    static vector broadcast(std::uint32_t word) {
        return _mm256_set1_epi32(static_cast<int>(word));
    }
};

}  // namespace
