// ARM without the SHA1 instructions (Cortex-A53, A72: the Raspberry Pi 3 and 4; Cortex-A7 on
// a 32-bit system): the schedule four words at a time in Advanced SIMD (NEON), one block ahead
// of the scalar rounds, which then have the integer pipes to themselves. The same intrinsics
// serve AArch64 and 32-bit ARM. Advanced SIMD is part of every AArch64 core that Linux, macOS
// and Windows run on, and optional on 32-bit cores; dispatch asks.
#include <arm_neon.h>

#include "compress.hpp"
#include "schedule_vector.hpp"

namespace {

#if defined(__arm__) && !defined(__clang__)
constexpr bool GCC_ON_32_BIT_ARM = true;
#else
constexpr bool GCC_ON_32_BIT_ARM = false;
#endif

struct ops_neon {
    using vector = uint32x4_t;
    static constexpr int LANES = 1;
    static constexpr bool FAR_RECURRENCE = true;
    // GCC's 32-bit ARM scheduler gathers the schedule's steps away from the rounds they were
    // written among; a fence after each keeps them spread (llvm-mca, cycles a block: cortex-a9
    // 431 -> 418, cortex-a72 329 -> 282). Clang's is told to keep source order instead (see
    // CMakeLists.txt): fences make it load the round constants anew each step. On AArch64 both
    // compilers keep the order without fences, and fences made them slower.
    static constexpr bool FENCE_STEPS = GCC_ON_32_BIT_ARM;

    static vector load_big_endian(const std::uint8_t* const (&lane)[1], int offset) {
        return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(lane[0] + offset)));
    }
    static void store(std::uint32_t* words, vector v) { vst1q_u32(words, v); }
    static vector words_2_to_5(vector low, vector high) { return vextq_u32(low, high, 2); }
    static vector shift_down_one_word(vector v) { return vextq_u32(v, vdupq_n_u32(0), 1); }
    static vector first_word_to_last(vector v) { return vextq_u32(vdupq_n_u32(0), v, 1); }
    static vector bitwise_xor(vector x, vector y) { return veorq_u32(x, y); }
    static vector xor4(vector a, vector b, vector c, vector d) {
        return veorq_u32(veorq_u32(a, b), veorq_u32(c, d));
    }
    template <int N>
    static vector rotl(vector v) {
        // Shift left and insert the bits shifted out: two instructions.
        return vsliq_n_u32(vshrq_n_u32(v, 32 - N), v, N);
    }
    static vector add(vector x, vector y) { return vaddq_u32(x, y); }
    static vector broadcast(std::uint32_t word) { return vdupq_n_u32(word); }
};

}  // namespace

void compress_arm_neon(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_neon>(chain, blocks, block_count);
}
