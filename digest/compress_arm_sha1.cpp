// AArch64 SHA1 crypto extension: SHA1C, SHA1P and SHA1M do four rounds with the choose,
// parity and majority functions, SHA1H gives the next four rounds' E, SHA1SU0 and SHA1SU1
// extend the schedule four words at a time. Built with +crypto; only run where the kernel
// reports HWCAP_SHA1.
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

template <int G>
inline void four_rounds(state& s) {
    if constexpr (G >= 4) {
        s.w[G % 4] = vsha1su1q_u32(vsha1su0q_u32(s.w[G % 4], s.w[(G + 1) % 4], s.w[(G + 2) % 4]),
                                   s.w[(G + 3) % 4]);
    }
    const uint32x4_t w_plus_k = vaddq_u32(s.w[G % 4], vdupq_n_u32(ROUND_CONSTANT[G / 5]));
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

template <int... G>
inline void all_rounds(state& s, std::integer_sequence<int, G...> /*groups*/) {
    (four_rounds<G>(s), ...);
}

}  // namespace

void compress_arm_sha1(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    uint32x4_t abcd = vld1q_u32(chain);
    std::uint32_t e = chain[4];
    for (std::size_t i = 0; i < block_count; ++i) {
        const std::uint8_t* block = blocks + 64 * i;
        state s{abcd, e, {}};
        for (std::size_t j = 0; j < 4; ++j) {
            // The message words are big-endian.
            s.w[j] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(block + std::size_t{16} * j)));
        }
        all_rounds(s, std::make_integer_sequence<int, 20>{});
        abcd = vaddq_u32(abcd, s.abcd);
        e += s.e;
    }
    vst1q_u32(chain, abcd);
    chain[4] = e;
}
