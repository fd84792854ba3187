// The message schedule as a ring of sixteen words in a local array, extended one word a round as
// the plain rounds (rounds.hpp) ask, from a block at any address and in either byte order; the
// feed of ring_compression.hpp. Internal linkage, as in rounds.hpp: each includer gets its own
// copy built for its own instructions.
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

}  // namespace
