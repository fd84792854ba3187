// x86-64 without SHA extensions but with AVX2: the schedules of two blocks at once, one in each
// 128-bit lane, a pair ahead of the scalar rounds. Built with -mavx2; only run where CPUID
// reports AVX2 and the operating system saves the 256-bit registers.
#include <immintrin.h>

#include "compress.hpp"
#include "ops_x86_256.hpp"
#include "vector_schedule.hpp"

namespace {

struct avx2_ops : ops_256 {
    static vector xor4(vector a, vector b, vector c, vector d) {
        return _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    }
    template <int N>
    static vector rotl(vector v) {
        // By one, the left shift as an addition, which more execution units take than shifts.
        const vector left = N == 1 ? _mm256_add_epi32(v, v) : _mm256_slli_epi32(v, N);
        return _mm256_or_si256(left, _mm256_srli_epi32(v, 32 - N));
    }
};

}  // namespace

void compress_x86_avx2(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<avx2_ops>(chain, blocks, block_count);
}
