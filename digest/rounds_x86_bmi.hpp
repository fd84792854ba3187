// The x86-64 scalar rounds with BMI1 and BMI2, for x86_avx2 and x86_avx512, each round one asm
// statement. The cores that run them (Intel from Haswell to Cooper Lake) are held by how many
// instructions they issue, not by the chain. With x86's two-operand forms the compilers spend a
// register copy on nearly every round function whatever the C++ says, g++ far more than clang
// (llvm-mca's haswell and skylake, doc/speed.md). Written out, both compilers emit the same
// instructions, and only the registers are theirs. Internal linkage, as in rounds.hpp.
#pragma once

#include <cstdint>
#include <utility>

#include "rounds.hpp"
#include "x86_chain_add.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// With BMI1 and BMI2, round T adds W[T] + K[T] from memory, and no round copies a
// register: rorx writes rotl(b, 30) into a new one, b's own register then takes the round
// function, and andn makes ~b & d. Choose is (~b & d) + (b & c) and majority
// (b & c) + ((b ^ c) & d), sums of terms whose set bits never overlap, with b & c made as
// ~(b ^ c) & c. 8, 7 and 9 instructions for choose, parity and majority.

// One round on registers named by their constraint letters (eax, ebx, ecx, edx, esi, edi):
// a, b, c, d, e, and the free one that takes rotl(b, 30), after which b's is free. The six
// change roles with a period of six rounds, so each phase names its own. Left to choose, g++
// copies b into a register of its own each round and writes rotl(b, 30) into b's: one copy a
// round, which the fixed registers leave no room for.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are asm text and operand lists.
#define SHA1DIGEST_X86_ROUND_ON(body, A, B, C, D, E, F)                        \
    __asm__(body                                                               \
            : [e] "+" E(e), [b] "+" B(b), [rb] "=&" F(rotated_b), [t] "=&r"(t) \
            : [a] A(a), [c] C(c), [d] D(d), [w] "m"(w))
// NOLINTEND(bugprone-macro-parentheses)
#define SHA1DIGEST_X86_ROUND(body)                                   \
    if constexpr (T % 6 == 0) {                                      \
        SHA1DIGEST_X86_ROUND_ON(body, "a", "b", "c", "d", "S", "D"); \
    } else if constexpr (T % 6 == 1) {                               \
        SHA1DIGEST_X86_ROUND_ON(body, "S", "a", "D", "c", "d", "b"); \
    } else if constexpr (T % 6 == 2) {                               \
        SHA1DIGEST_X86_ROUND_ON(body, "d", "S", "b", "D", "c", "a"); \
    } else if constexpr (T % 6 == 3) {                               \
        SHA1DIGEST_X86_ROUND_ON(body, "c", "d", "a", "b", "D", "S"); \
    } else if constexpr (T % 6 == 4) {                               \
        SHA1DIGEST_X86_ROUND_ON(body, "D", "c", "S", "a", "b", "d"); \
    } else {                                                         \
        SHA1DIGEST_X86_ROUND_ON(body, "b", "D", "d", "S", "a", "c"); \
    }

// Round T on the five words, which change letters each round (round T's "a" is the word round
// T-1 wrote as its "e"); `w` is W[T] + K[T] in memory.
template <int T>
[[gnu::always_inline]] inline void x86_round(std::uint32_t (&v)[5], const std::uint32_t& w) {
    const std::uint32_t a = v[(80 - T) % 5];
    std::uint32_t b = v[(81 - T) % 5];
    const std::uint32_t c = v[(82 - T) % 5];
    const std::uint32_t d = v[(83 - T) % 5];
    std::uint32_t e = v[(84 - T) % 5];
    std::uint32_t t = 0;
    std::uint32_t rotated_b = 0;
    if constexpr (T < 20) {
        SHA1DIGEST_X86_ROUND(
            "addl %[w], %[e]\n\t"
            "andnl %[d], %[b], %[t]\n\t"
            "addl %[t], %[e]\n\t"
            "rorxl $2, %[b], %[rb]\n\t"
            "andl %[c], %[b]\n\t"
            "addl %[b], %[e]\n\t"
            "rorxl $27, %[a], %[t]\n\t"
            "addl %[t], %[e]");
    } else if constexpr (T >= 40 && T < 60) {
        SHA1DIGEST_X86_ROUND(
            "addl %[w], %[e]\n\t"
            "rorxl $2, %[b], %[rb]\n\t"
            "xorl %[c], %[b]\n\t"
            "andnl %[c], %[b], %[t]\n\t"
            "addl %[t], %[e]\n\t"
            "andl %[d], %[b]\n\t"
            "addl %[b], %[e]\n\t"
            "rorxl $27, %[a], %[t]\n\t"
            "addl %[t], %[e]");
    } else {
        SHA1DIGEST_X86_ROUND(
            "addl %[w], %[e]\n\t"
            "rorxl $2, %[b], %[rb]\n\t"
            "xorl %[c], %[b]\n\t"
            "xorl %[d], %[b]\n\t"
            "addl %[b], %[e]\n\t"
            "rorxl $27, %[a], %[t]\n\t"
            "addl %[t], %[e]");
    }
    v[(81 - T) % 5] = rotated_b;
    v[(84 - T) % 5] = e;
}

template <class Feed, int... T>
[[gnu::always_inline]] inline void x86_all_rounds(std::uint32_t (&v)[5], Feed& feed,
                                                  std::integer_sequence<int, T...> /*rounds*/) {
    (x86_round<T>(v, feed.template word<T>()), ...);
}

// What a vector schedule's Ops takes from these rounds (vector_schedule.hpp): one block's
// rounds, fed W[T] + K[T] from memory in round order.
struct x86_bmi_rounds {
    static constexpr bool ROUNDS_ADD_CONSTANT = false;
    template <class Feed>
    [[gnu::always_inline]] static void rounds(std::uint32_t (&chain)[5], Feed&& feed) {
        std::uint32_t v[5] = {chain[0], chain[1], chain[2], chain[3], chain[4]};
        x86_all_rounds(v, feed, std::make_integer_sequence<int, 80>{});
        x86_add_into_chain(chain, v);
    }
};

}  // namespace
