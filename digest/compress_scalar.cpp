// The fast compression for processors with no SHA or vector instructions it can use: plain
// C++ for the baseline processor, the rounds unrolled, the schedule a ring of sixteen words.
// Built for every processor; the choices below are this file's, for the one it is built for.
#include <cstdint>

#include "compress.hpp"
#include "ring_compression.hpp"

namespace {

struct scalar_choices : default_round_choices {
    // An and-not where the baseline has one (x86 with BMI1, RISC-V with Zbb).
#if defined(__BMI__) || defined(__riscv_zbb)
    static constexpr bool ANDN = true;
#endif
#if defined(__arm__)
    // 32-bit ARM rotates an operand for nothing, so the words rotate where they are read, and
    // are not settled first (llvm-mca's cortex-a9 and cortex-a72 models).
    static constexpr bool ROTATE_LATE = true;
    static constexpr bool SETTLE_WORD = false;
#endif
    // Each word made rounds ahead of its own, so that in-order cores (Cortex-A53, A55) do not
    // wait for its load or its XORs (llvm-mca's cortex-a53 and cortex-a55); built by GCC it
    // needs its first scheduling pass off (CMakeLists.txt). 32-bit ARM, short of registers,
    // spilled; x86-64 keeps the word in its round.
#if defined(__aarch64__)
    static constexpr int LEAD = 8;
#else
    static constexpr int LEAD = 0;
#endif
#if defined(__aarch64__) && defined(__GNUC__)
    // rotl(a, 5) by an ORR with a rotated operand, which compilers would turn back into a ROR,
    // added after everything else: it runs on the pipe for shifted operands (Cortex-A72), and
    // in-order cores forward it to the add sooner (llvm-mca's cortex-a53, a55 and a72). Only
    // AArch64 builds see it: its mere presence moves GCC's register allocation of the x86
    // compressions.
    [[gnu::always_inline]] static std::uint32_t add_rotl5(std::uint32_t e, std::uint32_t a) {
        std::uint32_t rotated = 0;
        __asm__("orr %w0, wzr, %w1, ror #27" : "=r"(rotated) : "r"(a));
        __asm__("" : "+r"(e));  // no instruction: e is complete before the rotation is added
        return e + rotated;
    }
#endif
};

}  // namespace

void compress_scalar(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_with_ring_schedule<scalar_choices, false>(chain, blocks, block_count);
}
