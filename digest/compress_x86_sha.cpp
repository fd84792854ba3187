// x86-64 SHA extensions: SHA1RNDS4 does four rounds, SHA1NEXTE derives the next four rounds' E
// from the A of four rounds before, SHA1MSG1 and SHA1MSG2 extend the message schedule four
// words at a time. Built with -msha -msse4.1; only run where CPUID reports both.
#include <immintrin.h>

#include <utility>

#include "compress.hpp"

namespace {

// The instructions keep a group of four words with the first word in the highest lane: A..D
// of the state, and W[t]..W[t+3] of the schedule (W[t] + E for the first group).
struct state {
    __m128i abcd;
    __m128i previous_abcd;  // A..D before the last four rounds; its A becomes the next E
    __m128i w[4];           // the schedule's last sixteen words, W[t-16] first
};

// Group G makes the schedule of group G + 1: placed before the rounds that need it, the
// schedule is never the last thing the next rounds wait for.
template <int G>
inline void four_rounds(state& s) {
    constexpr int N = G + 1;
    if constexpr (N >= 4 && N < 20) {
        // W[t..t+3] from W[t-16..t-13], W[t-12..t-9], W[t-8..t-5] and W[t-4..t-1].
        s.w[N % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(s.w[N % 4], s.w[(N + 1) % 4]), s.w[(N + 2) % 4]),
            s.w[(N + 3) % 4]);
    }
    const __m128i e_and_w = _mm_sha1nexte_epu32(s.previous_abcd, s.w[G % 4]);
    s.previous_abcd = s.abcd;
    // The immediate picks the round function and constant of rounds 20 * (G / 5) on.
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, e_and_w, G / 5);
}

// Four big-endian words of the message, the first in the highest lane.
inline __m128i load_words(const std::uint8_t* bytes, __m128i reverse_bytes) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                            reverse_bytes);
}

template <int... G>
inline void rounds_4_to_79(state& s, std::integer_sequence<int, G...> /*groups*/) {
    (four_rounds<G + 1>(s), ...);
}

}  // namespace

void compress_x86_sha(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    // Reverses all sixteen bytes: big-endian words, the first one in the highest lane.
    const __m128i reverse_bytes =
        _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(chain[4]), 0, 0, 0);

    for (std::size_t i = 0; i < block_count; ++i) {
        const std::uint8_t* block = blocks + 64 * i;
        // Every member is set before it is read: a zero fill first would cost a store of the
        // whole state each block, and keep it in memory rather than in registers.
        state s;
        s.w[0] = load_words(block, reverse_bytes);
        s.w[1] = load_words(block + 16, reverse_bytes);
        s.w[2] = load_words(block + 32, reverse_bytes);
        s.w[3] = load_words(block + 48, reverse_bytes);
        s.previous_abcd = abcd;
        s.abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, s.w[0]), 0);
        rounds_4_to_79(s, std::make_integer_sequence<int, 19>{});
        // E after round 79 is A of four rounds before, rotated; add it and A..D to the chain.
        e = _mm_sha1nexte_epu32(s.previous_abcd, e);
        abcd = _mm_add_epi32(s.abcd, abcd);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm_shuffle_epi32(abcd, 0x1B));
    chain[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}
