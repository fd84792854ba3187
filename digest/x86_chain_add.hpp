// Adds a block's five working words into the chain in general registers, for the x86-64
// compressions whose rounds are written out (rounds_x86_bmi.hpp, rounds_x86_without_bmi.hpp).
// Internal linkage, as in rounds.hpp: each includer gets a copy built for its own flags.
#pragma once

#include <cstdint>

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// Adds the five words into `chain` in general registers: both compilers would otherwise gather
// the chain into a vector register and add four words there, at a dozen extracts and inserts a
// block.
[[gnu::always_inline]] inline void x86_add_into_chain(std::uint32_t (&chain)[5],
                                                      const std::uint32_t (&v)[5]) {
    __asm__(
        "addl %[v0], %[h0]\n\t"
        "addl %[v1], %[h1]\n\t"
        "addl %[v2], %[h2]\n\t"
        "addl %[v3], %[h3]\n\t"
        "addl %[v4], %[h4]"
        : [h0] "+r"(chain[0]), [h1] "+r"(chain[1]), [h2] "+r"(chain[2]), [h3] "+r"(chain[3]),
          [h4] "+r"(chain[4])
        : [v0] "r"(v[0]), [v1] "r"(v[1]), [v2] "r"(v[2]), [v3] "r"(v[3]), [v4] "r"(v[4]));
}

}  // namespace
