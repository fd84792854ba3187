// The 128-bit vector operations of the x86-64 compressions that make one block's schedule at a
// time, x86_ssse3 (legacy SSE encoding, two operands) and x86_avx (VEX, three operands), all but
// the rotation, which each leaf makes in its own way: the same intrinsics, built with each
// file's flags. Internal linkage, as in rounds.hpp.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "rounds_x86_without_bmi.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// A leaf derives its Ops from this, adding `template <int N> static vector rotl(vector)`.
struct ops_128 : x86_rounds_without_bmi {
    using vector = __m128i;
    static constexpr int LANES = 1;
    // Two-operand SSE pays a copy for most operations: the form with half the operations is
    // faster here (paired with OpenSSL on Zen 3).
    static constexpr bool FAR_RECURRENCE = true;

    static vector load_big_endian(const std::uint8_t* const (&lane)[1], int offset) {
        const __m128i swap_words =
            _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lane[0] + offset)),
                                swap_words);
    }
    static void store(std::uint32_t* words, vector v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
    }
    static vector words_2_to_5(vector low, vector high) { return _mm_alignr_epi8(high, low, 8); }
    static vector shift_down_one_word(vector v) { return _mm_srli_si128(v, 4); }
    static vector first_word_to_last(vector v) { return _mm_slli_si128(v, 12); }
    static vector bitwise_xor(vector x, vector y) { return _mm_xor_si128(x, y); }
    static vector xor4(vector a, vector b, vector c, vector d) {
        return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    }
    static vector add(vector x, vector y) { return _mm_add_epi32(x, y); }
    static vector broadcast(std::uint32_t word) { return _mm_set1_epi32(static_cast<int>(word)); }
};

}  // namespace
