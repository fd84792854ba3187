// AArch64 without the SHA1 instructions (Cortex-A55, A72: the Raspberry Pi 4): the schedule four
// words at a time in Advanced SIMD, one block ahead of the scalar rounds, which then have the
// integer pipes to themselves. Each instruction is written out in an order made for in-order
// cores, which out-of-order ones run as fast as any. Advanced SIMD is part of every AArch64
// core that Linux, macOS and Windows run on; dispatch still asks.
#include <cstdint>

#include "compress.hpp"

// The vector instructions' AArch64 spellings, for neon_written_out.hpp.
#define SHA1DIGEST_VECTOR_XOR "eor %0.16b, %1.16b, %2.16b"
#define SHA1DIGEST_VECTOR_ADD "add %0.4s, %1.4s, %2.4s"
#define SHA1DIGEST_VECTOR_EXTRACT "ext %0.16b, %1.16b, %2.16b, #%c3"
#define SHA1DIGEST_VECTOR_EXTRACT_UNIT 4  // EXT counts bytes
#define SHA1DIGEST_VECTOR_SHIFT_RIGHT "ushr %0.4s, %1.4s, #%c2"
#define SHA1DIGEST_VECTOR_SHIFT_LEFT_INSERT "sli %0.4s, %1.4s, #%c2"
#define SHA1DIGEST_VECTOR_REVERSE_BYTES "rev32 %0.16b, %1.16b"

#include "neon_written_out.hpp"

namespace {

// In-order cores (the Cortex-A55) issue in program order, two instructions a cycle at most, and
// stop at the first whose operands are not ready, so the order decides the speed, and neither
// compiler's order suits them (llvm-mca's cortex-a55). Here each instruction is written out,
// volatile so that it stays where it is put, and the compiler only allocates registers:
// - every rotation is an ORR with a rotated operand, read two cycles after it issues, where a
//   ROR is read after three and waits for its operand one cycle longer;
// - the chain from round to round, rotl(a, 5) and the add after it, has the next round's work
//   that does not wait for it between its two instructions;
// - the next block's schedule is spread over the rounds in slots (see schedule::op).
namespace written_out {

[[gnu::always_inline]] inline std::uint32_t rotate_right_27(std::uint32_t x) {
    std::uint32_t rotated;
    __asm__ volatile("orr %w0, wzr, %w1, ror #27" : "=r"(rotated) : "r"(x));
    return rotated;
}

[[gnu::always_inline]] inline std::uint32_t rotate_right_2(std::uint32_t x) {
    std::uint32_t rotated;
    __asm__ volatile("orr %w0, wzr, %w1, ror #2" : "=r"(rotated) : "r"(x));
    return rotated;
}

// Three operands, not a tied one, which GCC would meet with copies.
[[gnu::always_inline]] inline void add_into(std::uint32_t& sum, std::uint32_t x) {
    __asm__ volatile("add %w0, %w1, %w2" : "=r"(sum) : "r"(sum), "r"(x));
}

[[gnu::always_inline]] inline std::uint32_t exclusive_or(std::uint32_t x, std::uint32_t y) {
    std::uint32_t result;
    __asm__ volatile("eor %w0, %w1, %w2" : "=r"(result) : "r"(x), "r"(y));
    return result;
}

[[gnu::always_inline]] inline std::uint32_t bitwise_and(std::uint32_t x, std::uint32_t y) {
    std::uint32_t result;
    __asm__ volatile("and %w0, %w1, %w2" : "=r"(result) : "r"(x), "r"(y));
    return result;
}

// W + K of round T. One LDR a round, not an LDP for two: in-order cores issue a 32-bit LDP
// alone, and an LDR beside an ALU instruction.
template <int T>
[[gnu::always_inline]] inline std::uint32_t load_word(const std::uint32_t* words) {
    std::uint32_t word;
    __asm__ volatile("ldr %w0, [%1, #%2]"
                     : "=r"(word)
                     : "r"(words), "n"(4 * T),
                       "m"(*reinterpret_cast<const std::uint32_t(*)[80]>(words)));
    return word;
}

template <int Offset>
[[gnu::always_inline]] inline uint32x4_t vector_load(const std::uint8_t* block) {
    uint32x4_t result;
    __asm__ volatile("ldr %q0, [%1, #%2]"
                     : "=w"(result)
                     : "r"(block), "n"(Offset),
                       "m"(*reinterpret_cast<const std::uint8_t(*)[64]>(block)));
    return result;
}

template <int Offset>
[[gnu::always_inline]] inline void vector_store(std::uint32_t* words, uint32x4_t v) {
    __asm__ volatile("str %q2, [%1, #%3]"
                     : "+m"(*reinterpret_cast<std::uint32_t(*)[80]>(words))
                     : "r"(words), "w"(v), "n"(Offset));
}

// The next block's schedule, made during this block's rounds. Step G makes W[4G..4G+3] and
// stores them with K added, as in vector_schedule.
struct schedule {
    uint32x4_t w[8];  // W[4G..4G+3] in w[G % 8]
    uint32x4_t zero;
    uint32x4_t k[4];
    // Temporaries, two of each: a step's may still be in use while the next one's are made.
    uint32x4_t p[2], q[2], x[2], y[2], r[2], s[2];
    const std::uint8_t* block;
    std::uint32_t* out;

    // Step G's instructions in slot Slot of round 4G + Round, Round from -4 to 7: each round has
    // six slots (rounds::stage), at 6 * Round + Slot. The model writes results back in order,
    // so an instruction quicker than the one before it (a vector XOR, 1 cycle, after an integer
    // one, 3) waits for it, and one slower (EXT, SLI, REV32: 4) holds back the integer ones after
    // it; the model issues no 128-bit EXT, SLI or REV32 beside an integer instruction. These
    // places were found by trying places for each instruction on the model (cortex-a55), g++
    // and clang alike.
    template <int G, int Round, int Slot>
    [[gnu::always_inline]] void op() {
        constexpr int H = G % 2;
        uint32x4_t& p_h = p[H];
        uint32x4_t& q_h = q[H];
        uint32x4_t& x_h = x[H];
        uint32x4_t& y_h = y[H];
        uint32x4_t& r_h = r[H];
        uint32x4_t& s_h = s[H];
        constexpr int AT = 6 * Round + Slot;
        if constexpr (AT == 38) {  // W + K, just before the next step's vector XOR
            s_h = vector_add(w[G % 8], k[G / 5]);
        } else if constexpr (AT == 46) {
            vector_store<16 * G>(out, s_h);
        }
        if constexpr (G < 4) {
            // The block's own words, byte-swapped.
            if constexpr (AT == 3) {
                w[G] = vector_load<16 * G>(block);
            } else if constexpr (AT == 14) {
                w[G] = vector_reverse_bytes(w[G]);
            }
        } else if constexpr (G < 8) {
            // W[t] = rotl1(W[t-16] ^ W[t-14] ^ W[t-8] ^ W[t-3]); the last word's W[t-3] is W[t],
            // mixed in afterwards as rotl2 of the first word's sum
            // (vector_schedule::from_near_terms).
            const uint32x4_t& w16 = w[(G - 4) % 8];
            if constexpr (AT == 5) {
                x_h = vector_extract<2>(w16, w[(G - 3) % 8]);
                y_h = vector_extract<1>(w[(G - 1) % 8], zero);
            } else if constexpr (AT == 10) {
                q_h = vector_xor(w16, w[(G - 2) % 8]);
                q_h = vector_xor(q_h, x_h);
                p_h = vector_xor(q_h, y_h);
                r_h = vector_shift_right<31>(p_h);
            } else if constexpr (AT == 11) {
                x_h = vector_extract<1>(zero, p_h);
            } else if constexpr (AT == 16) {
                vector_shift_left_insert<1>(r_h, p_h);
            } else if constexpr (AT == 21) {
                y_h = vector_shift_right<30>(x_h);
            } else if constexpr (AT == 22) {
                vector_shift_left_insert<2>(y_h, x_h);
            } else if constexpr (AT == 27) {
                w[G % 8] = vector_xor(r_h, y_h);
            }
        } else {
            // W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]) (vector_schedule::far_terms); the
            // three far terms a step early, beside the step before's XOR.
            if constexpr (AT == -9) {
                q_h = vector_xor(w[(G - 8) % 8], w[(G - 7) % 8]);
                q_h = vector_xor(q_h, w[(G - 4) % 8]);
            } else if constexpr (AT == 11) {
                x_h = vector_extract<2>(w[(G - 2) % 8], w[(G - 1) % 8]);
            } else if constexpr (AT == 14) {
                x_h = vector_xor(x_h, q_h);
            } else if constexpr (AT == 15) {
                r_h = vector_shift_right<30>(x_h);
            } else if constexpr (AT == 17) {
                vector_shift_left_insert<2>(r_h, x_h);
                w[G % 8] = r_h;
            }
        }
    }

    // Round T's slot Slot: the instructions there of the steps it holds any of.
    template <int T, int Slot>
    [[gnu::always_inline]] void slot() {
        constexpr int G = T / 4;
        if constexpr (G >= 1 && G <= 20) {
            op<G - 1, T % 4 + 4, Slot>();
        }
        if constexpr (G < 20) {
            op<G, T % 4, Slot>();
        }
        if constexpr (G + 1 >= 8 && G + 1 < 20) {
            op<G + 1, T % 4 - 4, Slot>();
        }
    }
};

// Round T's work that does not wait for round T - 1: W + K, and the round function's terms
// that do not wait for round T - 2 (b) either.
template <int T>
[[gnu::always_inline]] inline std::uint32_t round_start(std::uint32_t (&v)[5],
                                                        std::uint32_t w_plus_k) {
    const std::uint32_t c = v[(82 - T) % 5];
    const std::uint32_t d = v[(83 - T) % 5];
    std::uint32_t& e = v[(84 - T) % 5];
    add_into(e, w_plus_k);
    if constexpr (T >= 40 && T < 60) {
        add_into(e, bitwise_and(c, d));
    }
    return exclusive_or(c, d);
}

// The rest of the round function, given c ^ d, once b is there; then b is rotated for the rounds
// after, where it is c, d and e.
template <int T>
[[gnu::always_inline]] inline void round_middle(std::uint32_t (&v)[5], std::uint32_t c_xor_d) {
    const std::uint32_t& b = v[(81 - T) % 5];
    const std::uint32_t d = v[(83 - T) % 5];
    std::uint32_t& e = v[(84 - T) % 5];
    if constexpr (T < 20) {
        add_into(e, exclusive_or(bitwise_and(c_xor_d, b), d));  // choose: d ^ (b & (c ^ d))
    } else if constexpr (T >= 40 && T < 60) {
        add_into(e, bitwise_and(c_xor_d, b));  // majority: (c & d) + (b & (c ^ d))
    } else {
        add_into(e, exclusive_or(c_xor_d, b));  // parity
    }
}

template <int T>
[[gnu::always_inline]] inline void round_rotate_b(std::uint32_t (&v)[5]) {
    std::uint32_t& b = v[(81 - T) % 5];
    b = rotate_right_2(b);
}

// One block's 80 rounds, the five words changing letters each round as in sha1_round.
struct rounds {
    std::uint32_t v[5];
    std::uint32_t w_plus_k[4];  // loaded two rounds ahead
    std::uint32_t c_xor_d[2];
    const std::uint32_t* words;

    // Round T's chain, round T + 1's other work, W + K for round T + 2, and six slots for the
    // next block's schedule.
    template <int T>
    [[gnu::always_inline]] void stage(schedule& next) {
        const std::uint32_t a = v[(80 - T) % 5];
        std::uint32_t& e = v[(84 - T) % 5];
        const std::uint32_t rotated = rotate_right_27(a);  // rotl(a, 5)
        next.template slot<T, 0>();
        if constexpr (T + 2 < 80) {
            w_plus_k[(T + 2) % 4] = load_word<T + 2>(words);
        }
        next.template slot<T, 1>();
        if constexpr (T + 1 < 80) {
            c_xor_d[(T + 1) % 2] = round_start<T + 1>(v, w_plus_k[(T + 1) % 4]);
        }
        next.template slot<T, 2>();
        add_into(e, rotated);
        next.template slot<T, 3>();
        if constexpr (T + 1 < 80) {
            round_middle<T + 1>(v, c_xor_d[(T + 1) % 2]);
        }
        next.template slot<T, 4>();
        if constexpr (T + 1 < 80) {
            round_rotate_b<T + 1>(v);
        }
        next.template slot<T, 5>();
    }

    // The slots of four rounds past the last, where the last step adds K and stores.
    template <int... S>
    [[gnu::always_inline]] static void after(schedule& next,
                                             std::integer_sequence<int, S...> /*slots*/) {
        (next.template slot<80 + S / 6, S % 6>(), ...);
    }

    template <int... T>
    [[gnu::always_inline]] void all(schedule& next, std::integer_sequence<int, T...> /*rounds*/) {
        w_plus_k[0] = load_word<0>(words);
        w_plus_k[1] = load_word<1>(words);
        c_xor_d[0] = round_start<0>(v, w_plus_k[0]);
        round_middle<0>(v, c_xor_d[0]);
        round_rotate_b<0>(v);
        (stage<T>(next), ...);
        after(next, std::make_integer_sequence<int, 24>{});
    }

    [[gnu::always_inline]] static rounds start(const std::uint32_t (&chain)[5],
                                               const std::uint32_t* words) {
        return {{chain[0], chain[1], chain[2], chain[3], chain[4]}, {}, {}, words};
    }
    [[gnu::always_inline]] void run(schedule& next) {
        all(next, std::make_integer_sequence<int, 80>{});
    }
    [[gnu::always_inline]] void add_to(std::uint32_t (&chain)[5]) const {
        chain[0] += v[0];
        chain[1] += v[1];
        chain[2] += v[2];
        chain[3] += v[3];
        chain[4] += v[4];
    }
};

}  // namespace written_out

}  // namespace

void compress_arm_neon(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_written_out<written_out::schedule, written_out::rounds>(chain, blocks, block_count);
}
