// What the two forms of the x86-64 scalar rounds share (rounds_x86_bmi.hpp for x86_avx2,
// rounds_x86_ahead.hpp for x86_avx and x86_ssse3), each round one asm statement. The cores that run
// them (Intel from Core 2 to Cascade Lake, AMD's Bulldozer family and Jaguar, the Silvermont Atoms;
// every Zen takes x86_sha) are held by how many instructions they issue, not by the chain. With
// x86's two-operand forms the compilers spend a register copy on nearly every round function
// whatever the C++ says: g++ kept 81 a block from rounds written to need none, clang about 8.
// Written out, both compilers emit the same instructions, and only the registers are theirs.
// Internal linkage, as in rounds.hpp: each includer gets a copy built for its own flags.
#pragma once

#include <cstdint>
#include <utility>

#include "rounds.hpp"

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
