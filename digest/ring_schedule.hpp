// The plain rounds fed by a ring of sixteen words in a local array, extended one word a round
// as the rounds ask: the compression for processors with no SHA or vector instructions it can
// use, either byte order, blocks at any address. Built once for the baseline (compress_scalar.cpp)
// and, where a processor may have more general instructions than its baseline (RISC-V's Zbb
// rotations), once more for those (compress_riscv_zbb.cpp). Internal linkage, as in rounds.hpp:
// each includer gets its own copy built for its own instructions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "rounds.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// Big-endian whatever the host; where the processor loads a word from any address, compilers
// turn this into one load and a byte swap, or a plain load on a big-endian host.
inline std::uint32_t load_big_endian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// The same from a 4-byte aligned address, as one word load and a byte swap: for processors that
// take no unaligned word load (the compiler then builds a word from four byte loads) but swap
// bytes in one or two instructions.
inline std::uint32_t load_big_endian_aligned(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, __builtin_assume_aligned(bytes, 4), sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    return word;
}

// Choices are the leaf's for the rounds (rounds.hpp), and for the schedule LEAD, how many rounds
// before its own each word is made (compress_scalar.cpp says why).
template <class Choices, bool AlignedWords>
struct ring_schedule {
    using choices = Choices;
    static constexpr int LEAD = Choices::LEAD;
    // W[T] is read from its slot up to round T, and W[T + 16] replaces it.
    static_assert(LEAD < 16);

    const std::uint8_t* block;
    const std::uint32_t (&k)[4];  // the round constants
    std::uint32_t w[16];

    template <int T>
    [[gnu::always_inline]] void make() {
        if constexpr (T < 16) {
            if constexpr (AlignedWords) {
                w[T] = load_big_endian_aligned(block + std::size_t{4} * T);
            } else {
                w[T] = load_big_endian(block + std::size_t{4} * T);
            }
        } else if constexpr (T < 80) {
            // W[T] from W[T-3], W[T-8], W[T-14] and W[T-16], the last in the slot it replaces.
            w[T % 16] =
                std::rotl(w[(T - 3) % 16] ^ w[(T - 8) % 16] ^ w[(T - 14) % 16] ^ w[T % 16], 1);
        }
    }

    template <int... T>
    [[gnu::always_inline]] void make_first(std::integer_sequence<int, T...> /*words*/) {
        (make<T>(), ...);
    }

    template <int T>
    [[gnu::always_inline]] std::uint32_t word() {
        if constexpr (T == 0) {
            make_first(std::make_integer_sequence<int, LEAD>{});
        }
        make<T + LEAD>();
        return w[T % 16] + k[T / 20];
    }
};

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
