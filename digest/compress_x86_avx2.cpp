// x86-64 without SHA extensions but with AVX2: the schedules of two blocks at once, one in each
// 128-bit lane, then scalar rounds for each. Built with -mavx2; only run where CPUID reports
// AVX2 and the operating system saves the 256-bit registers.
#include "compress.hpp"
#include "schedule_rounds_x86.hpp"

namespace {

struct ops_256 {
    using vector = __m256i;

    // The words at `bytes` in the low lane, those 64 bytes further in the high lane.
    static vector load_two_big_endian(const std::uint8_t* bytes) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(ops_128::load_big_endian(bytes)),
                                       ops_128::load_big_endian(bytes + 64), 1);
    }
    static vector words_2_to_5(vector low, vector high) { return _mm256_alignr_epi8(high, low, 8); }
    static vector shift_down_one_word(vector v) { return _mm256_srli_si256(v, 4); }
    static vector first_word_to_last(vector v) { return _mm256_slli_si256(v, 12); }
    static vector bitwise_xor(vector x, vector y) { return _mm256_xor_si256(x, y); }
    static vector xor4(vector a, vector b, vector c, vector d) {
        return _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    }
    static vector rotl(vector v, int n) {
        return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
    }
    static vector add(vector x, vector y) { return _mm256_add_epi32(x, y); }
    static vector broadcast(std::uint32_t word) {
        return _mm256_set1_epi32(static_cast<int>(word));
    }
};

}  // namespace

void compress_x86_avx2(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    std::size_t i = 0;
    for (; i + 2 <= block_count; i += 2) {
        const std::uint8_t* pair = blocks + 64 * i;
        alignas(32) std::uint32_t first[80];
        alignas(32) std::uint32_t second[80];
        schedule<ops_256>::expand(
            ops_256::load_two_big_endian(pair), ops_256::load_two_big_endian(pair + 16),
            ops_256::load_two_big_endian(pair + 32), ops_256::load_two_big_endian(pair + 48),
            [&](int t, __m256i words) {
                _mm_store_si128(reinterpret_cast<__m128i*>(first + t),
                                _mm256_castsi256_si128(words));
                _mm_store_si128(reinterpret_cast<__m128i*>(second + t),
                                _mm256_extracti128_si256(words, 1));
            });
        __asm__("" : : "r"(first), "r"(second) : "memory");
        scalar_rounds(chain, first);
        scalar_rounds(chain, second);
    }
    if (i < block_count) {
        compress_one_block(chain, blocks + 64 * i);
    }
}
