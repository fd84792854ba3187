// The vector message schedule shared by the compressions that do their rounds in general
// registers beside a vector unit (SSSE3, AVX, AVX2, Advanced SIMD), and the pipeline that makes
// it one group of blocks ahead of the scalar rounds. Each includer brings its instruction set's
// intrinsics and its Ops, whose `rounds` does one block's rounds from a feed of words. Internal
// linkage, as in rounds.hpp: each includer gets its own copy built for its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rounds.hpp"

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

// The message schedule, four words at a time, on any vector type: Ops supplies the operations,
// each working within 128-bit lanes, W[t] in the lowest word of a lane. One lane is one block,
// so a vector of Ops::LANES lanes extends that many blocks at once.
//
// W+K for round t of lane L (W alone where the rounds add K: Ops::ROUNDS_ADD_CONSTANT) is kept
// at out[(t / 4) * 4 * LANES + 4 * L + t % 4]: each step stores its four words of every lane
// with one aligned store.
template <class Ops>
struct vector_schedule {
    using vector = typename Ops::vector;
    static constexpr int LANES = Ops::LANES;
    static constexpr int WORDS = 80 * LANES;
    // With Ops::FAR_RECURRENCE, steps 8 on use `far_terms`, which needs 32 words of history.
    static constexpr int HISTORY = Ops::FAR_RECURRENCE ? 8 : 4;

    vector w[HISTORY];  // the last 4 * HISTORY words of every lane: W[4G..4G+3] in w[G % HISTORY]
    vector terms;       // a step's terms, summed by its first half for its second
    const std::uint8_t* lane[LANES];
    std::uint32_t* out;

    // Starts the schedule of the blocks at lanes[0..LANES-1].
    vector_schedule(const std::uint8_t* const (&lanes)[LANES], std::uint32_t* words) : out(words) {
        for (int l = 0; l < LANES; ++l) {
            lane[l] = lanes[l];
        }
    }

    static constexpr int index(int lane, int t) { return (t / 4) * 4 * LANES + 4 * lane + t % 4; }

    // Step G of 20, W[4G..4G+3] (+ K) in every lane, in two halves: the feed runs them some
    // rounds apart, so that each half's few dependent operations have scalar rounds around
    // them. Cores with small vector schedulers (Silvermont's takes one operation) stall on a
    // long run of them (llvm-mca's slm).
    template <int G, int Half>
    [[gnu::always_inline]] void step_half() {
        constexpr int H = HISTORY;
        if constexpr (G < 4) {
            if constexpr (Half == 0) {
                w[G] = Ops::load_big_endian(lane, 16 * G);
            }
        } else if constexpr (Ops::FAR_RECURRENCE && G >= 8) {
            if constexpr (Half == 0) {
                terms = far_terms(w[(G - 8) % H], w[(G - 7) % H], w[(G - 4) % H], w[(G - 2) % H],
                                  w[(G - 1) % H]);
            } else {
                w[G % H] = Ops::template rotl<2>(terms);
            }
        } else {
            if constexpr (Half == 0) {
                terms = near_terms(w[(G - 4) % H], w[(G - 3) % H], w[(G - 2) % H], w[(G - 1) % H]);
            } else {
                w[G % H] = from_near_terms(terms);
            }
        }
        if constexpr (Half == 1) {
            if constexpr (Ops::ROUNDS_ADD_CONSTANT) {
                Ops::store(out + std::size_t{4} * LANES * G, w[G % H]);
            } else {
                Ops::store(out + std::size_t{4} * LANES * G,
                           Ops::add(w[G % H], Ops::broadcast(ROUND_CONSTANT[G / 5])));
            }
        }
    }

    template <int G>
    [[gnu::always_inline]] void step() {
        step_half<G, 0>();
        step_half<G, 1>();
    }

    template <int... G>
    [[gnu::always_inline]] void steps(std::integer_sequence<int, G...> /*steps*/) {
        (step<G>(), ...);
    }

    // W[t..t+3] from the last sixteen words, W[t-16..t-13] in w0 and W[t-4..t-1] in w3:
    // W[t+j] = rotl1(W[t+j-16] ^ W[t+j-14] ^ W[t+j-8] ^ W[t+j-3]). For j = 3 the last term is
    // W[t], not yet known: the terms leave it out, and rotl1(W[t]) = rotl2(p0) is mixed in
    // afterwards.
    static vector near_terms(vector w0, vector w1, vector w2, vector w3) {
        return Ops::xor4(w0, Ops::words_2_to_5(w0, w1), w2, Ops::shift_down_one_word(w3));
    }
    static vector from_near_terms(vector p) {
        return Ops::bitwise_xor(Ops::template rotl<1>(p),
                                Ops::template rotl<2>(Ops::first_word_to_last(p)));
    }

    // The recurrence put into each of its own four terms, the terms met twice cancelling:
    // W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]) for t >= 32. Its nearest term is six
    // words back, so all four words are made at once with no correction, in half the
    // instructions of the near form.
    static vector far_terms(vector w32, vector w28, vector w16, vector w8, vector w4) {
        return Ops::xor4(w32, w28, w16, Ops::words_2_to_5(w8, w4));
    }
};

// Feeds lane L's rounds from words made before, as references into memory that the rounds add
// from; with Ahead, also takes the schedule of the next blocks one step further every
// 4 * LANES rounds, so that its 20 steps are spread over the LANES * 80 rounds of these blocks
// and run beside them.
template <class Ops, int L, bool Ahead>
struct pipelined_feed {
    const std::uint32_t* words;
    vector_schedule<Ops>* ahead;

    template <int T>
    [[gnu::always_inline]] const std::uint32_t& word() {
        constexpr int ROUNDS_A_STEP = 4 * Ops::LANES;
        if constexpr (Ahead && T % (ROUNDS_A_STEP / 2) == 0) {
            ahead->template step_half<(80 * L + T) / ROUNDS_A_STEP,
                                      T % ROUNDS_A_STEP / (ROUNDS_A_STEP / 2)>();
        }
        return words[vector_schedule<Ops>::index(L, T)];
    }
};

// The blocks of one group, one a lane. A short last group repeats its last block in the spare
// lanes, so that no lane reads past the run; those lanes' rounds are not run.
template <class Ops>
struct block_group {
    const std::uint8_t* lane[Ops::LANES];
};

template <class Ops>
block_group<Ops> group_at(const std::uint8_t* blocks, std::size_t first, std::size_t count) {
    block_group<Ops> group{};
    for (int l = 0; l < Ops::LANES; ++l) {
        const std::size_t block = first + static_cast<std::size_t>(l);
        group.lane[l] = blocks + 64 * (block < count ? block : count - 1);
    }
    return group;
}

template <class Ops, bool Ahead, int... L>
[[gnu::always_inline]] inline void group_rounds(std::uint32_t (&chain)[5],
                                                const std::uint32_t* words,
                                                vector_schedule<Ops>* ahead, std::size_t lanes,
                                                std::integer_sequence<int, L...> /*lanes*/) {
    ((static_cast<std::size_t>(L) < lanes
          ? Ops::rounds(chain, pipelined_feed<Ops, L, Ahead>{words, ahead})
          : void()),
     ...);
}

// Compresses `count` blocks a group of LANES at a time: while the scalar rounds of one group
// run, the vector unit makes the next group's schedule, so the rounds never wait for it.
template <class Ops>
inline void compress_pipelined(std::uint32_t* chain_words, const std::uint8_t* blocks,
                               std::size_t count) {
    constexpr auto LANES = static_cast<std::size_t>(Ops::LANES);
    constexpr auto EVERY_LANE = std::make_integer_sequence<int, Ops::LANES>{};
    using schedule = vector_schedule<Ops>;
    if (count == 0) {
        return;
    }
    std::uint32_t chain[5];
    load_chain(chain, chain_words);
    alignas(32) std::uint32_t words[2][schedule::WORDS];
    schedule(group_at<Ops>(blocks, 0, count).lane, words[0])
        .steps(std::make_integer_sequence<int, 20>{});
    // The rounds read their words back from memory, one load each; left to itself the compiler
    // would take them out of the vector registers at two instructions each.
    __asm__("" : : "r"(words) : "memory");

    std::size_t first = 0;
    // Two pointers that swap, not an index into `words` (faster paired with OpenSSL on Zen 3,
    // but for x86_avx2 built by clang, which spills a little more). With an index, clang reads
    // each word as base + index + offset, an address that
    // Sandy Bridge-era Intel processors split off from the add into an operation of its own.
    std::uint32_t* current = words[0];
    std::uint32_t* next = words[1];
    for (; first + LANES < count; first += LANES, std::swap(current, next)) {
        schedule ahead(group_at<Ops>(blocks, first + LANES, count).lane, next);
        group_rounds<Ops, true>(chain, current, &ahead, LANES, EVERY_LANE);
    }
    group_rounds<Ops, false>(chain, current, nullptr, count - first, EVERY_LANE);
    store_chain(chain_words, chain);
}

}  // namespace
