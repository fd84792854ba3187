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
    // The schedule gives its terms oldest first: the two oldest, ready soonest, are joined
    // first, and the newest goes into the three-way logic. The other way round, clang's build
    // takes more cycles a block on llvm-mca's skylake-avx512 (bench/mca-baseline.tsv).
    static vector xor4(vector a, vector b, vector c, vector d) {
        constexpr int X_XOR_Y_XOR_Z = 0x96;  // the truth table of x ^ y ^ z
        return _mm256_ternarylogic_epi32(_mm256_xor_si256(a, b), c, d, X_XOR_Y_XOR_Z);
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
