// x86-64 without SHA extensions but with AVX2: the schedules of two blocks at once, one in each
// 128-bit lane, a pair ahead of the scalar rounds. Built with -mavx2; only run where CPUID
// reports AVX2 and the operating system saves the 256-bit registers.
#include <immintrin.h>

#include "compress.hpp"
#include "rounds_x86_bmi.hpp"
#include "vector_schedule.hpp"

namespace {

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
    static vector xor4(vector a, vector b, vector c, vector d) {
        return _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    }
    template <int N>
    static vector rotl(vector v) {
        // By one, the left shift as an addition, which more execution units take than shifts.
        const vector left = N == 1 ? _mm256_add_epi32(v, v) : _mm256_slli_epi32(v, N);
        return _mm256_or_si256(left, _mm256_srli_epi32(v, 32 - N));
    }
    static vector add(vector x, vector y) { return _mm256_add_epi32(x, y); }
    static vector broadcast(std::uint32_t word) {
        return _mm256_set1_epi32(static_cast<int>(word));
    }
};

}  // namespace

void compress_x86_avx2(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_256>(chain, blocks, block_count);
}
