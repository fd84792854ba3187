// x86-64 with AVX-512VL and no SHA extensions (Intel's Skylake-SP, Cascade Lake and Cooper Lake
// servers): x86_avx2's two schedules at once on the same 256-bit registers, with AVX-512VL's
// rotation (vprold), one instruction where AVX2 takes three, and its three-way logic
// (vpternlogd), which takes the schedule's four-way exclusive or in two. No 512-bit register:
// light integer work on 256-bit ones runs at the clock of AVX2 code on those processors. Built
// with -mavx512f -mavx512vl; only run where CPUID reports both and the operating system saves
// the opmask and upper ZMM state.
#include <immintrin.h>

#include "compress.hpp"
#include "ops_x86_256.hpp"
#include "vector_schedule.hpp"

namespace {

struct avx512_ops : ops_256 {
    static vector xor4(vector a, vector b, vector c, vector d) {
        constexpr int A_XOR_B_XOR_C = 0x96;  // the truth table of a ^ b ^ c
        return _mm256_xor_si256(_mm256_ternarylogic_epi32(a, b, c, A_XOR_B_XOR_C), d);
    }
    template <int N>
    static vector rotl(vector v) {
        return _mm256_rol_epi32(v, N);
    }
};

}  // namespace

void compress_x86_avx512(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<avx512_ops>(chain, blocks, block_count);
}
