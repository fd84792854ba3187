// x86-64 without SHA extensions: the schedule four words at a time with SSSE3, one block ahead
// of the scalar rounds. Built with -mssse3; only run where CPUID reports SSSE3.
#include <immintrin.h>

#include "compress.hpp"
#include "schedule_vector.hpp"

namespace {

struct ops_128 {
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
        // By one, the left shift as an addition, which more execution units take than shifts.
        const vector left = N == 1 ? _mm_add_epi32(v, v) : _mm_slli_epi32(v, N);
        return _mm_or_si128(left, _mm_srli_epi32(v, 32 - N));
    }
    static vector add(vector x, vector y) { return _mm_add_epi32(x, y); }
    static vector broadcast(std::uint32_t word) { return _mm_set1_epi32(static_cast<int>(word)); }
};

}  // namespace

void compress_x86_ssse3(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_128>(chain, blocks, block_count);
}
