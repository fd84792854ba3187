// The 128-bit vector operations of the x86-64 compressions that make one block's schedule at a
// time: x86_ssse3 (legacy SSE encoding, two operands) and x86_avx (VEX, three operands), the
// same source built with each file's flags. Internal linkage, as in rounds.hpp.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "rounds_x86.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

struct ops_128 : x86_round_ops {
    using vector = __m128i;
    static constexpr int LANES = 1;
    // Two-operand SSE pays a copy for most operations: the form with half the operations is
    // 3 % faster here (Zen 3).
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
    template <int N>
    static vector rotl(vector v) {
#if defined(__AVX__)
        // By one, the left shift as an addition, which more execution units take than shifts.
        // The halves, whose bits never overlap, are added rather than or'd: Sandy Bridge adds on
        // ports 1 and 5, and its port 0 has the shifts (llvm-mca's sandybridge, built by g++:
        // 361 -> 358 cycles a block; clang turns the add back into an or).
        const vector left = N == 1 ? _mm_add_epi32(v, v) : _mm_slli_epi32(v, N);
        return _mm_add_epi32(left, _mm_srli_epi32(v, 32 - N));
#else
        // Two-operand SSE shifts a copy: the copy first, then the shift of the original, which
        // need not wait for it, then the copy's. Both compilers shift the copy right after
        // making it, and a core that issues vector operations in order (Silvermont) waits.
        vector right;
        if constexpr (N == 1) {
            __asm__(
                "movdqa %[v], %[right]\n\t"
                "paddd %[v], %[v]\n\t"
                "psrld $31, %[right]\n\t"
                "por %[right], %[v]"
                : [v] "+x"(v), [right] "=&x"(right));
        } else {
            __asm__(
                "movdqa %[v], %[right]\n\t"
                "pslld %[left], %[v]\n\t"
                "psrld %[shift], %[right]\n\t"
                "por %[right], %[v]"
                : [v] "+x"(v), [right] "=&x"(right)
                : [left] "i"(N), [shift] "i"(32 - N));
        }
        return v;
#endif
    }
    static vector add(vector x, vector y) {
        return _mm_add_epi32(x, y);
    }
    static vector broadcast(std::uint32_t word) {
        return _mm_set1_epi32(static_cast<int>(word));
    }
};

}  // namespace
