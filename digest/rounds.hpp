// The 80 scalar rounds of one block, in plain C++, shared by the compressions whose rounds the
// compiler schedules (scalar, riscv_zbb), each feeding them its own message schedule. The x86
// vector compressions write their rounds out (rounds_x86_bmi.hpp, rounds_x86_without_bmi.hpp),
// and so do the NEON ones, taking the chain's loads and stores from here. Everything has internal
// linkage, so each includer gets a copy built for its own instruction set, and no copy built for
// AVX2 can reach a caller on an older processor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sha1_constants.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// What a leaf chooses for these rounds, for the processor it is built for, handed to them as
// the feed's `Choices` (ring_schedule.hpp). A type with:
//   ANDN         choose made as two terms with an and-not (x86 BMI1, RISC-V Zbb);
//   SETTLE_WORD  e + W + K made a value of its own before the rest is added (sha1_round);
//   ROTATE_LATE  the words kept unrotated, each rotated where it is read (sha1_round_late);
//   add_rotl5(e, a), e + rotl(a, 5) made the leaf's way.
// Each leaf's file says why it chooses as it does.
struct default_round_choices {
    static constexpr bool ANDN = false;
    static constexpr bool SETTLE_WORD = true;
    static constexpr bool ROTATE_LATE = false;
    [[gnu::always_inline]] static std::uint32_t add_rotl5(std::uint32_t e, std::uint32_t a) {
        return e + std::rotl(a, 5);
    }
};

// Round T. The five words change letters each round instead of moving: round T's "a" is the
// word round T-1 wrote as its "e". With constant indices the words live in registers.
//
// Round T's new word depends on round T-1's only through rotl(a, 5) and the last addition, and
// on round T-2's (b) through the round function. So W + K, known well ahead, goes into e
// first, and the round function is written so that as little as possible waits for b. Choose
// and majority are sums of two terms whose set bits never overlap, so each term is added on
// its own instead of being combined with the other first; majority's c & d and c ^ d are
// ready early, as c and d are older than b.
//
// With Choices::SETTLE_WORD, e + W + K is made a value of its own before the rest is added:
// compilers may otherwise reorder the whole sum and add W + K last, on the chain.
template <int T, class Choices>
[[gnu::always_inline]] inline void sha1_round(std::uint32_t (&v)[5], std::uint32_t w_plus_k) {
    const std::uint32_t a = v[(80 - T) % 5];
    std::uint32_t& b = v[(81 - T) % 5];
    const std::uint32_t c = v[(82 - T) % 5];
    const std::uint32_t d = v[(83 - T) % 5];
    std::uint32_t& e = v[(84 - T) % 5];
    e += w_plus_k;
    if constexpr (Choices::SETTLE_WORD) {
#if defined(__GNUC__)
        __asm__("" : "+r"(e));  // no instruction; the optimiser cannot see through it
#endif
    }
    if constexpr (T < 20) {
        // Choose: c where b is set, d where it is not. With an and-not, two terms on their
        // own; without, the form with the fewest instructions.
        if constexpr (Choices::ANDN) {
            e += d & ~b;
            e += b & c;
        } else {
            e += d ^ (b & (c ^ d));
        }
    } else if constexpr (T >= 40 && T < 60) {
        e += c & d;  // majority: set where two or three of b, c, d are
        e += b & (c ^ d);
    } else {
        e += b ^ c ^ d;  // parity
    }
    e = Choices::add_rotl5(e, a);
    b = std::rotl(b, 30);
}

// With Choices::ROTATE_LATE (32-bit ARM, which rotates the second operand of an ADD, EOR or
// AND for nothing), the words are kept as the rounds made them, and each use of one as c, d or
// e rotates it there: rotl(x, 30) commutes with the bitwise operations and is taken last,
// inside an add. The ROR of b each round goes; round T reads X[T-1] to X[T-5] and writes X[T].
template <int T>
[[gnu::always_inline]] inline void sha1_round_late(std::uint32_t (&x)[5], std::uint32_t w_plus_k) {
    const std::uint32_t a = x[(80 - T) % 5];
    const std::uint32_t b = x[(81 - T) % 5];
    const std::uint32_t c = x[(82 - T) % 5];  // c, d and e unrotated
    const std::uint32_t d = x[(83 - T) % 5];
    std::uint32_t& e = x[(84 - T) % 5];
    std::uint32_t sum = w_plus_k + std::rotr(e, 2);
    if constexpr (T < 20) {
        // choose, d ^ (b & (c ^ d)), with the rotation taken out of all three
        sum += std::rotr(d ^ (std::rotl(b, 2) & (c ^ d)), 2);
    } else if constexpr (T >= 40 && T < 60) {
        sum += std::rotr(c & d, 2);  // majority, as two terms that never overlap
        sum += b & std::rotr(c ^ d, 2);
    } else {
        sum += b ^ std::rotr(c ^ d, 2);
    }
    e = sum + std::rotl(a, 5);
}

template <class Feed, int... T>
[[gnu::always_inline]] inline void all_rounds(std::uint32_t (&v)[5], Feed& feed,
                                              std::integer_sequence<int, T...> /*rounds*/) {
    using choices = typename Feed::choices;
    if constexpr (choices::ROTATE_LATE) {
        static_assert(!choices::SETTLE_WORD);  // no settled word here
        (sha1_round_late<T>(v, feed.template word<T>()), ...);
    } else {
        (sha1_round<T, choices>(v, feed.template word<T>()), ...);
    }
}

// Adds the compression of one block into `chain`. `feed.word<T>()` gives W[T] + K[T] for round
// T; it is asked in round order, so a feed may do other work of its own between rounds.
// `Feed::choices` are the leaf's (default_round_choices). The
// whole is inlined, or the five words would go through memory every round; callers keep the
// chain in a local array from block to block for the same reason (load_chain, store_chain).
template <class Feed>
[[gnu::always_inline]] inline void sha1_rounds(std::uint32_t (&chain)[5], Feed&& feed) {
    if constexpr (std::remove_reference_t<Feed>::choices::ROTATE_LATE) {
        // c, d and e go in as they were before their rotation, and come out rotated
        std::uint32_t v[5] = {chain[0], chain[1], std::rotl(chain[2], 2), std::rotl(chain[3], 2),
                              std::rotl(chain[4], 2)};
        all_rounds(v, feed, std::make_integer_sequence<int, 80>{});
        chain[0] += v[0];
        chain[1] += v[1];
        chain[2] += std::rotr(v[2], 2);
        chain[3] += std::rotr(v[3], 2);
        chain[4] += std::rotr(v[4], 2);
    } else {
        std::uint32_t v[5] = {chain[0], chain[1], chain[2], chain[3], chain[4]};
        all_rounds(v, feed, std::make_integer_sequence<int, 80>{});
        chain[0] += v[0];
        chain[1] += v[1];
        chain[2] += v[2];
        chain[3] += v[3];
        chain[4] += v[4];
    }
}

inline void load_chain(std::uint32_t (&local)[5], const std::uint32_t* chain) {
    std::memcpy(local, chain, sizeof local);
}

inline void store_chain(std::uint32_t* chain, const std::uint32_t (&local)[5]) {
    std::memcpy(chain, local, sizeof local);
}

}  // namespace
