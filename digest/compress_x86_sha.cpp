// x86-64 SHA extensions: SHA1RNDS4 does four rounds, SHA1NEXTE derives the next four rounds' E
// from the A of four rounds before, SHA1MSG1 and SHA1MSG2 extend the message schedule four
// words at a time. Built with -msha -msse4.1; only run where CPUID reports both.
//
// The block's SHA1RNDS4s, each waiting for the last, are the only chain; everything else is made
// beside it.
#include <immintrin.h>

#include <utility>

#include "compress.hpp"

namespace {

// The instructions keep a group of four words with the first word in the highest lane: A..D
// of the state, and W[t]..W[t+3] of the schedule (W[t] + E for the first group).
struct state {
    __m128i abcd;
    __m128i e_and_w;  // E + W for the next four rounds
    __m128i w[4];     // the schedule's last sixteen words, W[t-16] first
};

// Four rounds on A..D in place, with the round function and constant `Function`; returns A..D
// from before them, from whose A the next group's SHA1NEXTE makes E. Written out because
// SHA1RNDS4 overwrites its input: g++ and clang, left to themselves, copy A..D and round on
// the copy, which puts the copy on the chain wherever the move is not eliminated (llvm-mca's
// Ice Lake, Alder Lake and Zen 2 models: a cycle a group). Here the copy runs beside the rounds.
template <int Function>
[[gnu::always_inline]] inline __m128i rounds_keeping_input(__m128i& abcd, __m128i e_and_w) {
    __m128i before;
    __asm__(
        "movdqa %[abcd], %[before]\n\t"
        "sha1rnds4 %[function], %[e_and_w], %[abcd]"
        : [abcd] "+x"(abcd), [before] "=&x"(before)
        : [e_and_w] "x"(e_and_w), [function] "i"(Function));
    return before;
}

// Group G's slot: the schedule three groups ahead, then the rounds, then the next group's
// E + W, which needs A from before these rounds. The schedule's own chain (SHA1MSG2 to
// SHA1MSG2) is as long a group as the rounds' on some cores; three groups ahead, it never
// holds them up. Returns A..D from before the rounds.
template <int G>
[[gnu::always_inline]] inline __m128i four_rounds(state& s) {
    constexpr int N = G + 3;
    if constexpr (N >= 4 && N < 20) {
        // W[t..t+3] from W[t-16..t-13], W[t-12..t-9], W[t-8..t-5] and W[t-4..t-1].
        s.w[N % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(s.w[N % 4], s.w[(N + 1) % 4]), s.w[(N + 2) % 4]),
            s.w[(N + 3) % 4]);
    }
    // The immediate picks the round function and constant of rounds 20 * (G / 5) on.
    const __m128i before = rounds_keeping_input<G / 5>(s.abcd, s.e_and_w);
    if constexpr (G + 1 < 20) {
        s.e_and_w = _mm_sha1nexte_epu32(before, s.w[(G + 1) % 4]);
    }
    return before;
}

// The 80 rounds; returns A..D from before the last four.
template <int... G>
[[gnu::always_inline]] inline __m128i all_rounds(state& s,
                                                 std::integer_sequence<int, G...> /*groups*/) {
    __m128i before;
    ((before = four_rounds<G>(s)), ...);
    return before;
}

// Four big-endian words of the message, the first in the highest lane.
inline __m128i load_words(const std::uint8_t* bytes, __m128i reverse_bytes) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                            reverse_bytes);
}

}  // namespace

void compress_x86_sha(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    // Reverses all sixteen bytes: big-endian words, the first one in the highest lane.
    const __m128i reverse_bytes =
        _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    state s;
    s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)), 0x1B);
    __m128i kept = s.abcd;  // A..D of the chain, added to the block's at its end
    // The chain's E is carried unfinished, as the E the last block started from and A..D from
    // before its last four rounds: its E after round 79 is that A, rotated. So the next block's
    // first E + W is one SHA1NEXTE of them, its W added beforehand, off the chain, in place of
    // a SHA1NEXTE and an add. A zero A adds nothing: the first block starts from E alone.
    __m128i e_started = _mm_set_epi32(static_cast<int>(chain[4]), 0, 0, 0);
    __m128i a_before_last = _mm_setzero_si128();

    for (std::size_t i = 0; i < block_count; ++i) {
        const std::uint8_t* block = blocks + 64 * i;
        // Every member is set before it is read: a zero fill first would cost a store of the
        // whole state each block, and keep it in memory rather than in registers.
        s.w[0] = load_words(block, reverse_bytes);
        s.w[1] = load_words(block + 16, reverse_bytes);
        s.w[2] = load_words(block + 32, reverse_bytes);
        s.w[3] = load_words(block + 48, reverse_bytes);
        s.e_and_w = _mm_sha1nexte_epu32(a_before_last, _mm_add_epi32(e_started, s.w[0]));
        e_started = _mm_sha1nexte_epu32(a_before_last, e_started);
        a_before_last = all_rounds(s, std::make_integer_sequence<int, 20>{});
        // Written out for g++, which adds into the copy and moves the sum back, on the chain.
        __asm__(
            "paddd %[kept], %[abcd]\n\t"
            "movdqa %[abcd], %[kept]"
            : [abcd] "+x"(s.abcd), [kept] "+x"(kept));
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm_shuffle_epi32(s.abcd, 0x1B));
    const __m128i e = _mm_sha1nexte_epu32(a_before_last, e_started);
    chain[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}
