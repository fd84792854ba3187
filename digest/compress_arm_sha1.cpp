// The ARMv8 SHA1 instructions, in AArch64 and in 32-bit ARM alike: SHA1C, SHA1P and SHA1M do
// four rounds with the choose, parity and majority functions, SHA1H gives the next four
// rounds' E, SHA1SU0 and SHA1SU1 extend the schedule four words at a time. Built for ARMv8
// with the crypto extension; only run where the kernel reports them (HWCAP_SHA1, or
// HWCAP2_SHA1 on 32-bit ARM).
#include <arm_neon.h>

#include <utility>

#include "compress.hpp"
#include "sha1_constants.hpp"

namespace {

#if defined(__aarch64__)
// A in lane 0 of abcd, as the instructions want it; W[t] in lane 0 of its group.
struct state {
    uint32x4_t abcd;
    std::uint32_t e;
    uint32x4_t w[4];  // the schedule's last sixteen words, W[t-16] first
};

// Out-of-order cores: four rounds with SHA1H after the SHA1C, SHA1P or SHA1M `op`, reading a
// copy of the old state. On the Neoverse models all six SHA1 instructions share one pipe, and
// a SHA1H that comes first takes the slot the next group's SHA1C wants, so the chain slips a
// cycle a group. Neither compiler keeps a SHA1H written second in
// its place: g++ 12 moves it back above the SHA1C, clang 14 makes it wait for the SHA1C's
// result. So the group is written out, for both; the copy is made beside the chain, not on it.
#define SHA1DIGEST_HASH_AFTER(op, s, w_plus_k)                               \
    do {                                                                     \
        uint32x4_t copy;                                                     \
        __asm__("mov %[copy].16b, %[abcd].16b\n\t" op                        \
                " %q[abcd], %s[e], %[wk].4s\n\t"                             \
                "sha1h %s[e], %s[copy]"                                      \
                : [abcd] "+w"((s).abcd), [e] "+w"((s).e), [copy] "=&w"(copy) \
                : [wk] "w"(w_plus_k));                                       \
    } while (false)

template <int G>
[[gnu::always_inline]] inline void four_rounds(state& s) {
    if constexpr (G >= 4) {
        s.w[G % 4] = vsha1su1q_u32(vsha1su0q_u32(s.w[G % 4], s.w[(G + 1) % 4], s.w[(G + 2) % 4]),
                                   s.w[(G + 3) % 4]);
    }
    const uint32x4_t w_plus_k = vaddq_u32(s.w[G % 4], vdupq_n_u32(ROUND_CONSTANT[G / 5]));
    if constexpr (G / 5 == 0) {
        SHA1DIGEST_HASH_AFTER("sha1c", s, w_plus_k);
    } else if constexpr (G / 5 == 2) {
        SHA1DIGEST_HASH_AFTER("sha1m", s, w_plus_k);
    } else {
        SHA1DIGEST_HASH_AFTER("sha1p", s, w_plus_k);
    }
}
#endif

// The message words are big-endian.
uint32x4_t load_big_endian(const std::uint8_t* bytes) {
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(bytes)));
}

// In-order cores (Cortex-A53, A55) issue in program order and stop at the first instruction
// whose operands are not ready: each group's SHA1H and SHA1C/P/M come first, then work for later
// groups that has long had its operands, W + K one group ahead, SHA1SU1 two and SHA1SU0 three.
// The next block's words are loaded and byte-swapped in the last groups, as their slots free,
// and E stays in a vector register from block to block; the sums into the chain are made
// twice, once for the next block to work on, so that no copy waits on the chain. Both
// compilers move intrinsics back into an order of their own, so each instruction is written
// out, volatile so that they stay in the order given (llvm-mca's cortex-a53 and cortex-a55).
//
// 32-bit ARM builds both of its orders from this form, E a vector there too: the intrinsics
// take it as a word, and compilers moved it between register files every group (llvm-mca's
// cortex-a72). With HashAfter, each SHA1H comes after its SHA1C/P/M and reads a copy of the old
// state, the order for out-of-order cores. LLVM models no in-order core in 32-bit mode; on
// AArch64 this order
// cost the Cortex-A53 and A55 models dearly (doc/speed.md), which is why dispatch keeps both.
namespace written_out {

#if defined(__aarch64__)
#define SHA1DIGEST_SHA1H "sha1h %s0, %s1"
#define SHA1DIGEST_HASH_UPDATE(op) op " %q0, %s1, %2.4s"
#define SHA1DIGEST_ADD "add %0.4s, %1.4s, %2.4s"
#define SHA1DIGEST_SU0 "sha1su0 %0.4s, %1.4s, %2.4s"
#define SHA1DIGEST_SU1 "sha1su1 %0.4s, %1.4s"
#define SHA1DIGEST_REV32 "rev32 %0.16b, %0.16b"
#define SHA1DIGEST_COPY "mov %0.16b, %1.16b"
#else
#define SHA1DIGEST_SHA1H "sha1h.32 %q0, %q1"
#define SHA1DIGEST_HASH_UPDATE(op) op ".32 %q0, %q1, %q2"
#define SHA1DIGEST_ADD "vadd.i32 %q0, %q1, %q2"
#define SHA1DIGEST_SU0 "sha1su0.32 %q0, %q1, %q2"
#define SHA1DIGEST_SU1 "sha1su1.32 %q0, %q1"
#define SHA1DIGEST_REV32 "vrev32.8 %q0, %q0"
#define SHA1DIGEST_COPY "vmov %q0, %q1"
#endif

struct state {
    uint32x4_t abcd;
    uint32x4_t e;  // E in lane 0
    uint32x4_t w[4];
};

template <int G>
[[gnu::always_inline]] inline void hash_update(uint32x4_t& abcd, uint32x4_t e, uint32x4_t wk) {
    if constexpr (G / 5 == 0) {
        __asm__ volatile(SHA1DIGEST_HASH_UPDATE("sha1c") : "+w"(abcd) : "w"(e), "w"(wk));
    } else if constexpr (G / 5 == 2) {
        __asm__ volatile(SHA1DIGEST_HASH_UPDATE("sha1m") : "+w"(abcd) : "w"(e), "w"(wk));
    } else {
        __asm__ volatile(SHA1DIGEST_HASH_UPDATE("sha1p") : "+w"(abcd) : "w"(e), "w"(wk));
    }
}

[[gnu::always_inline]] inline uint32x4_t load(const std::uint8_t* bytes) {
#if defined(__aarch64__)
    uint32x4_t words;
    __asm__ volatile("ldr %q0, %1"
                     : "=w"(words)
                     : "m"(*reinterpret_cast<const std::uint8_t(*)[16]>(bytes)));
    return words;
#else
    // 32-bit VLD1 has no form with an offset for a memory operand to print: the compiler
    // places this load.
    return vreinterpretq_u32_u8(vld1q_u8(bytes));
#endif
}

[[gnu::always_inline]] inline uint32x4_t reverse_bytes(uint32x4_t words) {
    __asm__ volatile(SHA1DIGEST_REV32 : "+w"(words));
    return words;
}

[[gnu::always_inline]] inline uint32x4_t add(uint32x4_t x, uint32x4_t y) {
    uint32x4_t sum;
    __asm__ volatile(SHA1DIGEST_ADD : "=w"(sum) : "w"(x), "w"(y));
    return sum;
}

// Group G, given W + K for it; leaves W + K for group G + 1, or for the next block's first
// group, whose words groups 16 to 19 load as they free their slots.
template <bool HashAfter, int G>
[[gnu::always_inline]] inline void four_rounds(state& s, uint32x4_t& w_plus_k,
                                               const uint32x4_t (&k)[4], const std::uint8_t* next) {
    uint32x4_t next_e;
    if constexpr (HashAfter) {
        uint32x4_t copy;
        __asm__ volatile(SHA1DIGEST_COPY : "=w"(copy) : "w"(s.abcd));
        hash_update<G>(s.abcd, s.e, w_plus_k);
        __asm__ volatile(SHA1DIGEST_SHA1H : "=w"(next_e) : "w"(copy));
    } else {
        __asm__ volatile(SHA1DIGEST_SHA1H : "=w"(next_e) : "w"(s.abcd));
        hash_update<G>(s.abcd, s.e, w_plus_k);
    }
    s.e = next_e;
    if constexpr (G + 1 < 20) {
        w_plus_k = add(s.w[(G + 1) % 4], k[(G + 1) / 5]);
    }
    if constexpr (G + 2 >= 4 && G + 2 < 20) {  // W for group G + 2: SHA1SU1 after its SHA1SU0
        __asm__ volatile(SHA1DIGEST_SU1 : "+w"(s.w[(G + 2) % 4]) : "w"(s.w[(G + 1) % 4]));
    }
    if constexpr (G + 3 >= 4 && G + 3 < 20) {  // and the SHA1SU0 of group G + 3
        __asm__ volatile(SHA1DIGEST_SU0
                         : "+w"(s.w[(G + 3) % 4])
                         : "w"(s.w[G % 4]), "w"(s.w[(G + 1) % 4]));
    }
    // The next block's words, each where its slot is free and the vector pipe has room.
    if constexpr (G == 16) {
        s.w[0] = load(next);
        s.w[1] = load(next + 16);
    } else if constexpr (G == 17) {
        s.w[0] = reverse_bytes(s.w[0]);
    } else if constexpr (G == 18) {
        s.w[2] = load(next + 32);
        s.w[3] = load(next + 48);
        s.w[1] = reverse_bytes(s.w[1]);
    } else if constexpr (G == 19) {
        w_plus_k = add(s.w[0], k[0]);
        s.w[2] = reverse_bytes(s.w[2]);
        s.w[3] = reverse_bytes(s.w[3]);
    }
}

template <bool HashAfter, int... G>
[[gnu::always_inline]] inline void all_rounds(state& s, uint32x4_t& w_plus_k,
                                              const uint32x4_t (&k)[4], const std::uint8_t* next,
                                              std::integer_sequence<int, G...> /*groups*/) {
    (four_rounds<HashAfter, G>(s, w_plus_k, k, next), ...);
}

template <bool HashAfter>
void compress(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t block_count) {
    const uint32x4_t k[4] = {vdupq_n_u32(ROUND_CONSTANT[0]), vdupq_n_u32(ROUND_CONSTANT[1]),
                             vdupq_n_u32(ROUND_CONSTANT[2]), vdupq_n_u32(ROUND_CONSTANT[3])};
    uint32x4_t abcd = vld1q_u32(chain);
    uint32x4_t e = vdupq_n_u32(chain[4]);
    if (block_count == 0) {
        return;
    }
    state s{abcd,
            e,
            {load_big_endian(blocks), load_big_endian(blocks + 16), load_big_endian(blocks + 32),
             load_big_endian(blocks + 48)}};
    uint32x4_t w_plus_k = add(s.w[0], k[0]);
    for (std::size_t i = 0; i < block_count; ++i) {
        // The last block loads itself again in place of a next one past the run.
        const std::uint8_t* next = blocks + 64 * (i + 1 < block_count ? i + 1 : i);
        all_rounds<HashAfter>(s, w_plus_k, k, next, std::make_integer_sequence<int, 20>{});
        const uint32x4_t sum_abcd = add(abcd, s.abcd);
        const uint32x4_t sum_e = add(e, s.e);
        s.abcd = add(abcd, s.abcd);
        s.e = add(e, s.e);
        abcd = sum_abcd;
        e = sum_e;
    }
    vst1q_u32(chain, abcd);
    chain[4] = vgetq_lane_u32(e, 0);
}

}  // namespace written_out

#if defined(__aarch64__)
template <int... G>
[[gnu::always_inline]] inline void all_rounds(state& s,
                                              std::integer_sequence<int, G...> /*groups*/) {
    (four_rounds<G>(s), ...);
}

void compress(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t block_count) {
    uint32x4_t abcd = vld1q_u32(chain);
    std::uint32_t e = chain[4];
    for (std::size_t i = 0; i < block_count; ++i) {
        const std::uint8_t* block = blocks + 64 * i;
        state s{abcd,
                e,
                {load_big_endian(block), load_big_endian(block + 16), load_big_endian(block + 32),
                 load_big_endian(block + 48)}};
        all_rounds(s, std::make_integer_sequence<int, 20>{});
        abcd = vaddq_u32(abcd, s.abcd);
        e += s.e;
    }
    vst1q_u32(chain, abcd);
    chain[4] = e;
}
#endif

}  // namespace

#if defined(__aarch64__)
void compress_arm_sha1(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress(chain, blocks, block_count);
}

#else
void compress_arm_sha1(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    written_out::compress<true>(chain, blocks, block_count);
}
#endif

void compress_arm_sha1_in_order(std::uint32_t* chain, std::uint8_t* blocks,
                                std::size_t block_count) {
    written_out::compress<false>(chain, blocks, block_count);
}
