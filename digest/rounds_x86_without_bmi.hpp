// The x86-64 scalar rounds without BMI, for x86_avx and x86_ssse3, each round one asm statement
// that also makes the next round's round function, for the reason rounds_x86_bmi.hpp gives (the
// cores here: Core 2 to Ivy Bridge, AMD's Bulldozer family and Jaguar, the Silvermont Atoms).
// Internal linkage, as in rounds.hpp.
#pragma once

#include <cstdint>
#include <utility>

#include "rounds.hpp"
#include "x86_chain_add.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// Without BMI, rotl(a, 5) made the usual way needs a copy of a. Instead
// each round makes the next round's round function while its own a is still as it came, and
// then rotates a in place: a word is rotated left by 5 as a and right by 7 as b, which leaves it
// rotl(x, 30) for c, d and e, as they want it. The round functions still copy a word (majority
// two). K is added by the lea that adds the round function, so the schedule stores W alone.
// Each round function takes one instruction fewer than with the copy.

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
        // one its vector shuffles and half its rotations need (llvm-mca's sandybridge).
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

// What a vector schedule's Ops takes from these rounds (vector_schedule.hpp): one block's
// rounds, fed W[T] from memory in round order.
struct x86_rounds_without_bmi {
    static constexpr bool ROUNDS_ADD_CONSTANT = true;
    template <class Feed>
    [[gnu::always_inline]] static void rounds(std::uint32_t (&chain)[5], Feed&& feed) {
        std::uint32_t v[5] = {chain[0], chain[1], chain[2], chain[3], chain[4]};
        x86_all_rounds(v, feed, std::make_integer_sequence<int, 80>{});
        x86_add_into_chain(chain, v);
    }
};

}  // namespace
