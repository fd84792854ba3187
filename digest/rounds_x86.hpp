// The 80 scalar rounds of one block for the x86-64 compressions with a vector schedule
// (x86_avx2, x86_avx, x86_ssse3), each round one asm statement. The cores that run them (Intel
// from Core 2 to Cascade Lake, AMD's Bulldozer family and Jaguar, the Silvermont Atoms; every
// Zen takes x86_sha) are held by how many instructions they issue, not by the chain. With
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

// With BMI1 and BMI2 (x86_avx2), round T adds W[T] + K[T] from memory, and no round copies a
// register: rorx writes rotl(b, 30) into a new one, b's own register then takes the round
// function, and andn makes ~b & d. Choose is (~b & d) + (b & c) and majority
// (b & c) + ((b ^ c) & d), sums of terms whose set bits never overlap, with b & c made as
// ~(b ^ c) & c. 8, 7 and 9 instructions for choose, parity and majority.
//
// Without them (x86_avx, x86_ssse3), rotl(a, 5) made the usual way needs a copy of a. Instead
// each round makes the next round's round function while its own a is still as it came, and
// then rotates a in place: a word is rotated left by 5 as a and right by 7 as b, which leaves it
// rotl(x, 30) for c, d and e, as they want it. The round functions still copy a word (majority
// two). K is added by the lea that adds the round function, so the schedule stores W alone. 9,
// 8 and 11 instructions for choose, parity and majority, against 10, 9 and 12 with the copy.
#if defined(__BMI__) && defined(__BMI2__)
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

#else

// lea's displacement is a signed 32-bit number; the low 32 bits of the sum are the same.
constexpr std::int32_t K_AS_DISPLACEMENT[4] = {
    static_cast<std::int32_t>(ROUND_CONSTANT[0]), static_cast<std::int32_t>(ROUND_CONSTANT[1]),
    static_cast<std::int32_t>(ROUND_CONSTANT[2]), static_cast<std::int32_t>(ROUND_CONSTANT[3])};

// Passes a list with commas as one macro argument.
#define SHA1DIGEST_COMMA(...) __VA_ARGS__

// Round T's function of fb, fc and fd, added with K[T] into acc, through the scratch register t;
// `then` goes right after fb's last read. Majority adds its two terms one at a time, as for the
// BMI rounds.
// clang-format off
#define SHA1DIGEST_X86_CHOOSE(then)                  \
    "movl %[fc], %[t]\n\t"                           \
    "xorl %[fd], %[t]\n\t"                           \
    "andl %[fb], %[t]\n\t"                           \
    then                                             \
    "xorl %[fd], %[t]\n\t"                           \
    "leal %c[k](%q[acc], %q[t]), %[acc]\n\t"
#define SHA1DIGEST_X86_PARITY(then)                  \
    "movl %[fc], %[t]\n\t"                           \
    "xorl %[fd], %[t]\n\t"                           \
    "xorl %[fb], %[t]\n\t"                           \
    then                                             \
    "leal %c[k](%q[acc], %q[t]), %[acc]\n\t"
#define SHA1DIGEST_X86_MAJORITY(then)                \
    "movl %[fc], %[t]\n\t"                           \
    "andl %[fd], %[t]\n\t"                           \
    "addl %[t], %[acc]\n\t"                          \
    "movl %[fc], %[t]\n\t"                           \
    "xorl %[fd], %[t]\n\t"                           \
    "andl %[fb], %[t]\n\t"                           \
    then                                             \
    "leal %c[k](%q[acc], %q[t]), %[acc]\n\t"
// clang-format on

// Round T's function, K[T] and `w`, W[T], added into acc from fb, fc and fd, after `head` and
// with `then` after fb's last read. Asked with a constant, one of the three bodies above is an
// asm statement of its own.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are asm text and operand lists.
#define SHA1DIGEST_X86_FUNCTION_OF(T, head, then, outputs, inputs)      \
    if constexpr ((T) < 20) {                                           \
        __asm__(head SHA1DIGEST_X86_CHOOSE(then) : outputs : inputs);   \
    } else if constexpr ((T) >= 40 && (T) < 60) {                       \
        __asm__(head SHA1DIGEST_X86_MAJORITY(then) : outputs : inputs); \
    } else {                                                            \
        __asm__(head SHA1DIGEST_X86_PARITY(then) : outputs : inputs);   \
    }
// NOLINTEND(bugprone-macro-parentheses)

// Before round 0: e takes W[0], K[0] and round 0's function of b, c and d, all as they came.
template <class Feed>
[[gnu::always_inline]] inline void x86_first_function(std::uint32_t (&v)[5], Feed& feed) {
    const std::uint32_t& w = feed.template word<0>();
    std::uint32_t t = 0;
    SHA1DIGEST_X86_FUNCTION_OF(0, "addl %[w], %[acc]\n\t", "",
                               SHA1DIGEST_COMMA([acc] "+r"(v[4]), [t] "=&r"(t)),
                               SHA1DIGEST_COMMA([fb] "r"(v[1]), [fc] "r"(v[2]), [fd] "r"(v[3]),
                                                [w] "m"(w), [k] "i"(K_AS_DISPLACEMENT[0])))
}

// Round T. Its e already holds W[T], K[T] and its function; its b is rotl(x, 5) of the word x
// it stands for, and its a as round T-1 made it. Round 0's b came as it is, and takes
// rotl(b, 30) directly; round 79 makes no next function, and leaves a as it was for the chain.
template <int T, class Feed>
[[gnu::always_inline]] inline void x86_round_ahead(std::uint32_t (&v)[5], Feed& feed) {
    std::uint32_t a = v[(80 - T) % 5];
    std::uint32_t b = v[(81 - T) % 5];
    const std::uint32_t c = v[(82 - T) % 5];
    std::uint32_t d = v[(83 - T) % 5];
    std::uint32_t e = v[(84 - T) % 5];
    std::uint32_t t = 0;
    if constexpr (T == 79) {
        __asm__(
            "rorl $7, %[b]\n\t"
            "movl %[a], %[t]\n\t"
            "roll $5, %[t]\n\t"
            "addl %[t], %[e]"
            : [b] "+r"(b), [e] "+r"(e), [t] "=&r"(t)
            : [a] "r"(a));
    } else {
        // The next round's function: its b is this a, its c this b rotated, its d this c.
        // rotl(a, 5) is added by a lea, which Sandy Bridge runs on the two ports other than the
        // one its vector shuffles and half its rotations need (sandybridge model: 366 -> 361
        // cycles a block; the other models' figures unchanged).
        const std::uint32_t& w = feed.template word<T + 1>();
        SHA1DIGEST_X86_FUNCTION_OF(
            T + 1,
            "rorl %[rotation], %[fc]\n\t"
            "addl %[w], %[acc]\n\t",
            "roll $5, %[fb]\n\t"
            "leal (%q[e], %q[fb]), %[e]\n\t",
            SHA1DIGEST_COMMA([fb] "+r"(a), [fc] "+r"(b), [acc] "+r"(d), [e] "+r"(e), [t] "=&r"(t)),
            SHA1DIGEST_COMMA([fd] "r"(c), [w] "m"(w), [rotation] "i"(T == 0 ? 2 : 7),
                             [k] "i"(K_AS_DISPLACEMENT[(T + 1) / 20])))
        v[(80 - T) % 5] = a;
        v[(83 - T) % 5] = d;
    }
    v[(81 - T) % 5] = b;
    v[(84 - T) % 5] = e;
}

template <class Feed, int... T>
[[gnu::always_inline]] inline void x86_all_rounds(std::uint32_t (&v)[5], Feed& feed,
                                                  std::integer_sequence<int, T...> /*rounds*/) {
    x86_first_function(v, feed);
    (x86_round_ahead<T>(v, feed), ...);
}

#endif

// Adds the compression of one block into `chain`; `feed.word<T>()` is a reference to W[T] in
// memory, with K[T] added unless x86_round_ops::ROUNDS_ADD_CONSTANT, asked in round order.
template <class Feed>
[[gnu::always_inline]] inline void x86_rounds(std::uint32_t (&chain)[5], Feed&& feed) {
    std::uint32_t v[5] = {chain[0], chain[1], chain[2], chain[3], chain[4]};
    x86_all_rounds(v, feed, std::make_integer_sequence<int, 80>{});
    // Added in general registers: both compilers would otherwise gather the chain into a
    // vector register and add four words there, at a dozen extracts and inserts a block.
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

// What the x86 vector compressions' Ops take from these rounds (schedule_vector.hpp).
struct x86_round_ops {
#if defined(__BMI__) && defined(__BMI2__)
    static constexpr bool ROUNDS_ADD_CONSTANT = false;
#else
    static constexpr bool ROUNDS_ADD_CONSTANT = true;
#endif
    template <class Feed>
    [[gnu::always_inline]] static void rounds(std::uint32_t (&chain)[5], Feed&& feed) {
        x86_rounds(chain, feed);
    }
};

}  // namespace
