// The compression loop of the plain rounds (rounds.hpp) fed by the ring schedule
// (ring_schedule.hpp): for processors with no SHA or vector instructions it can use. Built once
// for the baseline (compress_scalar.cpp) and, where a processor may have more general
// instructions than its baseline (RISC-V's Zbb rotations), once more for those
// (compress_riscv_zbb.cpp). Internal linkage, as in rounds.hpp: each includer gets its own copy
// built for its own instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ring_schedule.hpp"
#include "rounds.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// With AlignedWords, the words of each block are loaded a word at a time: the blocks must start
// at a multiple of 4.
template <class Choices, bool AlignedWords>
inline void compress_with_ring_schedule(std::uint32_t* chain, const std::uint8_t* blocks,
                                        std::size_t block_count) {
    std::uint32_t state[5];
    load_chain(state, chain);
    // LLVM moves a constant term to the end of a sum, so K would be added after rotl(a, 5), on
    // the rounds' chain: three dependent steps a round where two will do. Read through a
    // volatile, K is no constant to LLVM, and W + K is added early (measured paired with
    // OpenSSL's integer code on Zen 3; tuned for Zen 3, LLVM instead folds the constant into a
    // three-operand lea, and is slower with this).
    // GCC keeps K where the source puts it, in a lea off the chain, and gets the constants.
#if defined(__clang__)
    static volatile const std::uint32_t hidden[4] = {ROUND_CONSTANT[0], ROUND_CONSTANT[1],
                                                     ROUND_CONSTANT[2], ROUND_CONSTANT[3]};
    const std::uint32_t k[4] = {hidden[0], hidden[1], hidden[2], hidden[3]};
#else
    const auto& k = ROUND_CONSTANT;
#endif
    for (std::size_t i = 0; i < block_count; ++i) {
        sha1_rounds(state, ring_schedule<Choices, AlignedWords>{blocks + 64 * i, k, {}});
    }
    store_chain(chain, state);
}

}  // namespace
