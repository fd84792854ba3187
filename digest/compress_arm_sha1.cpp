// The ARMv8 SHA1 instructions, in AArch64 and in 32-bit ARM alike: SHA1C, SHA1P and SHA1M do
// four rounds with the choose, parity and majority functions, SHA1H gives the next four
// rounds' E, SHA1SU0 and SHA1SU1 extend the schedule four words at a time. Built for ARMv8
// with the crypto extension; only run where the kernel reports them (HWCAP_SHA1, or
// HWCAP2_SHA1 on 32-bit ARM).
#include <arm_neon.h>

#include <utility>

#include "compress.hpp"

namespace {

constexpr std::uint32_t ROUND_CONSTANT[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// A in lane 0 of abcd, as the instructions want it; W[t] in lane 0 of its group.
struct state {
    uint32x4_t abcd;
    std::uint32_t e;
    uint32x4_t w[4];  // the schedule's last sixteen words, W[t-16] first
};

// Four rounds with SHA1H after the SHA1C, SHA1P or SHA1M `op`, reading a copy of the old state.
// On the Neoverse models all six SHA1 instructions share one pipe, and a SHA1H that comes first
// takes the slot the next group's SHA1C wants, so the chain slips a cycle a group (5 cycles
// where 4 will do). Neither compiler keeps a SHA1H written second in its place: g++ 12 moves it
// back above the SHA1C (103 cycles a block on those models), clang 14 makes it wait for the
// SHA1C's result (122). So the group is written out, for both; the copy is made beside the
// chain, not on it (86-87).
#if defined(__aarch64__)
#define SHA1DIGEST_HASH_AFTER(op, s, w_plus_k)                               \
    do {                                                                     \
        uint32x4_t copy;                                                     \
        __asm__("mov %[copy].16b, %[abcd].16b\n\t" op                        \
                " %q[abcd], %s[e], %[wk].4s\n\t"                             \
                "sha1h %s[e], %s[copy]"                                      \
                : [abcd] "+w"((s).abcd), [e] "+w"((s).e), [copy] "=&w"(copy) \
                : [wk] "w"(w_plus_k));                                       \
    } while (false)
#endif

// Two orders of the same rounds: SHA1H after the SHA1C/P/M for out-of-order cores, as above,
// and first, straight from the state's register, for in-order cores (Cortex-A53, A55), where
// the copy would sit on the chain.
template <int G, bool HashAfter>
[[gnu::always_inline]] inline void four_rounds(state& s) {
    if constexpr (G >= 4) {
        s.w[G % 4] = vsha1su1q_u32(vsha1su0q_u32(s.w[G % 4], s.w[(G + 1) % 4], s.w[(G + 2) % 4]),
                                   s.w[(G + 3) % 4]);
    }
    const uint32x4_t w_plus_k = vaddq_u32(s.w[G % 4], vdupq_n_u32(ROUND_CONSTANT[G / 5]));
#if defined(__aarch64__)
    if constexpr (HashAfter) {
        if constexpr (G / 5 == 0) {
            SHA1DIGEST_HASH_AFTER("sha1c", s, w_plus_k);
        } else if constexpr (G / 5 == 2) {
            SHA1DIGEST_HASH_AFTER("sha1m", s, w_plus_k);
        } else {
            SHA1DIGEST_HASH_AFTER("sha1p", s, w_plus_k);
        }
        return;
    }
#endif
    const std::uint32_t next_e = vsha1h_u32(vgetq_lane_u32(s.abcd, 0));
    if constexpr (G / 5 == 0) {
        s.abcd = vsha1cq_u32(s.abcd, s.e, w_plus_k);
    } else if constexpr (G / 5 == 2) {
        s.abcd = vsha1mq_u32(s.abcd, s.e, w_plus_k);
    } else {
        s.abcd = vsha1pq_u32(s.abcd, s.e, w_plus_k);
    }
    s.e = next_e;
}

template <bool HashAfter, int... G>
[[gnu::always_inline]] inline void all_rounds(state& s,
                                              std::integer_sequence<int, G...> /*groups*/) {
    (four_rounds<G, HashAfter>(s), ...);
}

// The message words are big-endian.
uint32x4_t load_big_endian(const std::uint8_t* bytes) {
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(bytes)));
}

template <bool HashAfter>
void compress(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t block_count) {
    uint32x4_t abcd = vld1q_u32(chain);
    std::uint32_t e = chain[4];
    for (std::size_t i = 0; i < block_count; ++i) {
        const std::uint8_t* block = blocks + 64 * i;
        state s{abcd,
                e,
                {load_big_endian(block), load_big_endian(block + 16), load_big_endian(block + 32),
                 load_big_endian(block + 48)}};
        all_rounds<HashAfter>(s, std::make_integer_sequence<int, 20>{});
        abcd = vaddq_u32(abcd, s.abcd);
        e += s.e;
    }
    vst1q_u32(chain, abcd);
    chain[4] = e;
}

}  // namespace

#if defined(__aarch64__)
void compress_arm_sha1(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress<true>(chain, blocks, block_count);
}

void compress_arm_sha1_in_order(std::uint32_t* chain, std::uint8_t* blocks,
                                std::size_t block_count) {
    compress<false>(chain, blocks, block_count);
}
#else
// 32-bit ARM: one order, SHA1H first, as the compilers emit it; the other is written in
// AArch64 assembly.
void compress_arm_sha1(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress<false>(chain, blocks, block_count);
}
#endif
