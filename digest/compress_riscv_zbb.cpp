// RISC-V 64 with Zbb: the plain compression built with its rotations (rori, roriw), andn and
// byte swap (rev8), which rv64gc lacks (a rotation there is three instructions). A
// file of its own because GCC 12 takes no target attribute on RISC-V: built with
// -march=rv64gc_zbb, and run only where the kernel reports Zbb.
#include <cstdint>

#include "compress.hpp"
#include "ring_compression.hpp"

namespace {

// Zbb's andn makes choose two terms; the words are made in their rounds, as for rv64gc.
struct zbb_choices : default_round_choices {
    static constexpr bool ANDN = true;
    static constexpr int LEAD = 0;
};

// RISC-V cores need not load a word from an address that is not a multiple of 4 (the JH7110's
// U74 traps to firmware), so the compiler builds each word from four byte loads, where a word
// load and a byte swap would do (llvm-mca's sifive-u74). Blocks at such an address take the
// byte loads: a caller's buffer may start anywhere, and after a short read from a pipe the
// engine compresses the next read's blocks from past the bytes it had pending. Out of line, so
// that the loop over aligned blocks is the only one in compress_riscv_zbb.
[[gnu::noinline]] void compress_unaligned(std::uint32_t* chain, const std::uint8_t* blocks,
                                          std::size_t block_count) {
    compress_with_ring_schedule<zbb_choices, false>(chain, blocks, block_count);
}

}  // namespace

void compress_riscv_zbb(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    // The blocks follow each other at 64 bytes: the first one's address settles all of theirs.
    if (reinterpret_cast<std::uintptr_t>(blocks) % 4 != 0) {
        compress_unaligned(chain, blocks, block_count);
        return;
    }
    compress_with_ring_schedule<zbb_choices, true>(chain, blocks, block_count);
}
