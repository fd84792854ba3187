// The scalar rounds and the four-words-at-a-time message schedule shared by the SSSE3 and AVX2
// compressions. Everything here has internal linkage, so each includer gets its own copy
// built for its own instruction set and no copy built for AVX2 can reach an SSSE3 caller.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <utility>

// NOLINTNEXTLINE(cert-dcl59-cpp): internal linkage on purpose, one copy per instruction set.
namespace {

constexpr std::uint32_t ROUND_CONSTANT[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

constexpr std::uint32_t rotate_left(std::uint32_t word, int n) {
    return (word << n) | (word >> (32 - n));
}

// Rounds 20 * F to 20 * F + 19 use round function F: choose, parity, majority, parity.
template <int F>
constexpr std::uint32_t round_function(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    if constexpr (F == 0) {
        return ((c ^ d) & b) ^ d;
    } else if constexpr (F == 2) {
        return (b & c) | ((b | c) & d);
    } else {
        return b ^ c ^ d;
    }
}

template <int F>
inline void sha1_round(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d,
                       std::uint32_t& e, std::uint32_t w_plus_k) {
    // Only `a` comes from the round just before: add it last, so that each round costs the
    // critical path one rotate and one add. The empty asm keeps the compiler from reordering
    // the sum.
    e += w_plus_k + round_function<F>(b, c, d);
    __asm__("" : "+r"(e));
    e += rotate_left(a, 5);
    b = rotate_left(b, 30);
}

// Round T. The five words change letters each round instead of moving: round T's "a" is the
// word round T-1 wrote as its "e". Indices are constants, so the words live in registers.
template <int T>
inline void round_number(std::uint32_t (&v)[5], const std::uint32_t* w_plus_k) {
    sha1_round<T / 20>(v[(80 - T) % 5], v[(81 - T) % 5], v[(82 - T) % 5], v[(83 - T) % 5],
                       v[(84 - T) % 5], w_plus_k[T]);
}

template <int... T>
[[gnu::always_inline]] inline void all_rounds(std::uint32_t (&v)[5], const std::uint32_t* w_plus_k,
                                              std::integer_sequence<int, T...> /*rounds*/) {
    (round_number<T>(v, w_plus_k), ...);
}

// The 80 rounds of one block, given its schedule words with the round constants added. Inlined
// whole, or the five words would go through memory every round.
[[gnu::always_inline]] inline void scalar_rounds(std::uint32_t* chain,
                                                 const std::uint32_t* w_plus_k) {
    std::uint32_t v[5] = {chain[0], chain[1], chain[2], chain[3], chain[4]};
    all_rounds(v, w_plus_k, std::make_integer_sequence<int, 80>{});
    for (int i = 0; i < 5; ++i) {
        chain[i] += v[i];
    }
}

// The message schedule, four words at a time, on any vector type: Ops supplies the operations,
// each working within 128-bit lanes, W[t] in the lowest word of a lane. One 128-bit lane is one
// block, so a 256-bit vector extends two blocks at once.
template <class Ops>
struct schedule {
    using vector = typename Ops::vector;

    // W[t..t+3] from the last sixteen words, W[t-16..t-13] in w0 and W[t-4..t-1] in w3.
    static vector next(vector w0, vector w1, vector w2, vector w3) {
        // W[t+j] = rotl1(W[t+j-16] ^ W[t+j-14] ^ W[t+j-8] ^ W[t+j-3]); for j = 3 the last term
        // is W[t], not yet known: leave it out, then mix in rotl1(W[t]) = rotl2(p0) afterwards.
        const vector p = Ops::xor4(w0, Ops::words_2_to_5(w0, w1), w2, Ops::shift_down_one_word(w3));
        return Ops::bitwise_xor(Ops::rotl(p, 1), Ops::rotl(Ops::first_word_to_last(p), 2));
    }

    // Fills out[0..79] of each lane's block with W[t] + K[t], from the block's sixteen
    // message words (already in host order).
    template <class Store>
    static void expand(vector w0, vector w1, vector w2, vector w3, Store store) {
        vector w[4] = {w0, w1, w2, w3};
        expand_groups(w, store, std::make_integer_sequence<int, 20>{});
    }

    // Unrolled at compile time, so the ring's four vectors stay in registers.
    template <class Store, int... G>
    [[gnu::always_inline]] static void expand_groups(vector (&w)[4], Store& store,
                                                     std::integer_sequence<int, G...> /*groups*/) {
        (expand_group<G>(w, store), ...);
    }

    template <int G, class Store>
    static void expand_group(vector (&w)[4], Store& store) {
        if constexpr (G >= 4) {
            w[G % 4] = next(w[G % 4], w[(G + 1) % 4], w[(G + 2) % 4], w[(G + 3) % 4]);
        }
        store(4 * G, Ops::add(w[G % 4], Ops::broadcast(ROUND_CONSTANT[G / 5])));
    }
};

// 128-bit operations with SSSE3; in an AVX2 build the same code comes out VEX-encoded.
struct ops_128 {
    using vector = __m128i;

    static vector load_big_endian(const std::uint8_t* bytes) {
        const __m128i swap_words =
            _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                                swap_words);
    }
    static vector words_2_to_5(vector low, vector high) { return _mm_alignr_epi8(high, low, 8); }
    static vector shift_down_one_word(vector v) { return _mm_srli_si128(v, 4); }
    static vector first_word_to_last(vector v) { return _mm_slli_si128(v, 12); }
    static vector bitwise_xor(vector x, vector y) { return _mm_xor_si128(x, y); }
    static vector xor4(vector a, vector b, vector c, vector d) {
        return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    }
    static vector rotl(vector v, int n) {
        return _mm_or_si128(_mm_slli_epi32(v, n), _mm_srli_epi32(v, 32 - n));
    }
    static vector add(vector x, vector y) { return _mm_add_epi32(x, y); }
    static vector broadcast(std::uint32_t word) { return _mm_set1_epi32(static_cast<int>(word)); }
};

// One block: vectorised schedule, then scalar rounds.
inline void compress_one_block(std::uint32_t* chain, const std::uint8_t* block) {
    alignas(16) std::uint32_t w_plus_k[80];
    schedule<ops_128>::expand(ops_128::load_big_endian(block), ops_128::load_big_endian(block + 16),
                              ops_128::load_big_endian(block + 32),
                              ops_128::load_big_endian(block + 48), [&](int t, __m128i words) {
                                  _mm_store_si128(reinterpret_cast<__m128i*>(w_plus_k + t), words);
                              });
    // The rounds read the words back from memory: one load each, where taking them out of the
    // vectors the compiler would otherwise keep costs two instructions each.
    __asm__("" : : "r"(w_plus_k) : "memory");
    scalar_rounds(chain, w_plus_k);
}

}  // namespace
