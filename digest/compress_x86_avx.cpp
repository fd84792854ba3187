// x86-64 with AVX and without AVX2 (Sandy Bridge, Ivy Bridge, AMD's Bulldozer family and
// Jaguar): the SSSE3 compression's schedule in VEX form, whose three operands need none of the
// register copies that two-operand SSE makes, and whose loads may be unaligned operands. Built
// with -mavx; only run where CPUID reports AVX and the operating system saves its registers.
#include <immintrin.h>

#include "compress.hpp"
#include "ops_x86_128.hpp"
#include "vector_schedule.hpp"

namespace {

struct ops_avx : ops_128 {
    template <int N>
    static vector rotl(vector v) {
        // By one, the left shift as an addition, which more execution units take than shifts.
        // The halves, whose bits never overlap, are added rather than or'd: Sandy Bridge adds on
        // ports 1 and 5 and shifts on port 0 (llvm-mca's sandybridge; clang turns the add back
        // into an or).
        const vector left = N == 1 ? _mm_add_epi32(v, v) : _mm_slli_epi32(v, N);
        return _mm_add_epi32(left, _mm_srli_epi32(v, 32 - N));
    }
};

}  // namespace

void compress_x86_avx(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_avx>(chain, blocks, block_count);
}
