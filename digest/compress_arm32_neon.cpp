// 32-bit ARM with NEON and without the SHA1 instructions (the Cortex-A7 and A72 of Raspberry Pi
// boards on a 32-bit system): the schedule four words at a time in NEON, one block ahead of the
// scalar rounds, each instruction written out in the forms that cost these cores least. NEON
// is optional on 32-bit cores; dispatch asks.
#include <bit>
#include <cstdint>

#include "compress.hpp"

// The vector instructions' 32-bit ARM spellings, for neon_written_out.hpp.
#define SHA1DIGEST_VECTOR_XOR "veor %q0, %q1, %q2"
#define SHA1DIGEST_VECTOR_ADD "vadd.i32 %q0, %q1, %q2"
#define SHA1DIGEST_VECTOR_EXTRACT "vext.32 %q0, %q1, %q2, #%c3"
#define SHA1DIGEST_VECTOR_EXTRACT_UNIT 1  // VEXT.32 counts words
#define SHA1DIGEST_VECTOR_SHIFT_RIGHT "vshr.u32 %q0, %q1, #%c2"
#define SHA1DIGEST_VECTOR_SHIFT_LEFT_INSERT "vsli.32 %q0, %q1, #%c2"
#define SHA1DIGEST_VECTOR_REVERSE_BYTES "vrev32.8 %q0, %q1"

#include "neon_written_out.hpp"

namespace {

// 32-bit ARM (the Cortex-A7, A53 and A72 of Raspberry Pi boards on a 32-bit system). Here too
// each instruction is written out, volatile, and the compiler only allocates registers: from
// intrinsics and plain C++ both compilers pick forms that cost the cores more (llvm-mca's
// cortex-a9 and cortex-a72):
// - the words are kept as the rounds made them, and rotl(x, 30) is taken inside an
//   instruction that reads x as c, d or e: free on the Cortex-A9, but on the A72 such an
//   instruction takes the one pipe for shifted operands, so some words (ROTATED_IN_PLACE) are
//   rotated once instead, by a ROR on one of the other two;
// - W + K is read two words at a time by LDRD, one operation on the Cortex-A9;
// - a 128-bit VEXT is two operations on the Cortex-A9: where the words it would gather are
//   halves of two registers, two 64-bit VEORs take them where they are;
// - the next block's W + K goes out two steps at a time, by one VST1 of 32 bytes.
namespace written_out {

// x OP rotr(y, R), OP an ADD, EOR or AND, which rotate their second operand for nothing; with
// R = 0 the plain form.
#define SHA1DIGEST_ROTATED_OPERAND(mnemonic)                                      \
    std::uint32_t result;                                                         \
    if constexpr (R == 0) {                                                       \
        __asm__ volatile(mnemonic " %0, %1, %2" : "=r"(result) : "r"(x), "r"(y)); \
    } else {                                                                      \
        __asm__ volatile(mnemonic " %0, %1, %2, ror #%c3"                         \
                         : "=r"(result)                                           \
                         : "r"(x), "r"(y), "n"(R));                               \
    }                                                                             \
    return result

template <int R>
[[gnu::always_inline]] inline std::uint32_t add(std::uint32_t x, std::uint32_t y) {
    SHA1DIGEST_ROTATED_OPERAND("add");
}

template <int R>
[[gnu::always_inline]] inline std::uint32_t exclusive_or(std::uint32_t x, std::uint32_t y) {
    SHA1DIGEST_ROTATED_OPERAND("eor");
}

template <int R>
[[gnu::always_inline]] inline std::uint32_t bitwise_and(std::uint32_t x, std::uint32_t y) {
    SHA1DIGEST_ROTATED_OPERAND("and");
}
#undef SHA1DIGEST_ROTATED_OPERAND

[[gnu::always_inline]] inline void rotate_right_2(std::uint32_t& x) {
    __asm__ volatile("ror %0, %1, #2" : "=r"(x) : "r"(x));
}

struct xor_of {
    template <int R>
    [[gnu::always_inline]] static std::uint32_t apply(std::uint32_t x, std::uint32_t y) {
        return exclusive_or<R>(x, y);
    }
};

struct and_of {
    template <int R>
    [[gnu::always_inline]] static std::uint32_t apply(std::uint32_t x, std::uint32_t y) {
        return bitwise_and<R>(x, y);
    }
};

// c ^ d or c & d (Operation xor_of or and_of) of words kept C and D from their values in the
// round (0 or 2): where C and D differ, the one kept unrotated is turned inside the instruction
// and the result is the round's; where they agree, the result is kept as they are.
template <int C, int D, class Operation>
[[gnu::always_inline]] inline std::uint32_t combine(std::uint32_t c, std::uint32_t d) {
    if constexpr (C == D) {
        return Operation::template apply<0>(c, d);
    } else if constexpr (C == 0) {
        return Operation::template apply<D>(c, d);
    } else {
        return Operation::template apply<C>(d, c);
    }
}

// W + K of rounds T and T + 1. `middle` is 40 words into the array, so that every offset fits
// the ARM instruction set's eight bits.
template <int T>
[[gnu::always_inline]] inline void load_pair(std::uint32_t (&pair)[2],
                                             const std::uint32_t* middle) {
    const auto& all = *reinterpret_cast<const std::uint32_t(*)[80]>(middle - 40);
#if defined(__thumb__) && !defined(__clang__)
    // Thumb-2 takes any two registers. Not from clang, whose __thumb__ is no promise: Zig's
    // defines it for -mthumb and then builds ARM code.
    __asm__ volatile("ldrd %0, %1, [%2, #%c3]"
                     : "=r"(pair[0]), "=r"(pair[1])
                     : "r"(middle), "n"(4 * T - 160), "m"(all));
#else
    // ARM takes an even register and the next: a 64-bit operand's pair.
    std::uint64_t both;
    __asm__ volatile("ldrd %0, %H0, [%1, #%c2]"
                     : "=r"(both)
                     : "r"(middle), "n"(4 * T - 160), "m"(all));
    pair[0] = static_cast<std::uint32_t>(both);
    pair[1] = static_cast<std::uint32_t>(both >> 32);
#endif
}

// In 64-bit halves: the low half of `result` is x's low half ^ y's high half, and then its high
// half x's high half ^ y's low half. With y the vectors before and after, the two make x ^ the
// middle words of a pair of vectors, without a VEXT.
[[gnu::always_inline]] inline void xor_low_half(uint32x4_t& result, uint32x4_t x, uint32x4_t y) {
    __asm__ volatile("veor %e0, %e1, %f2" : "=w"(result) : "w"(x), "w"(y));
}

[[gnu::always_inline]] inline void xor_high_half(uint32x4_t& result, uint32x4_t x, uint32x4_t y) {
    __asm__ volatile("veor %f0, %f1, %e2" : "+w"(result) : "w"(x), "w"(y));
}

// The next 16 bytes of the block, and `block` past them.
[[gnu::always_inline]] inline uint32x4_t vector_load(const std::uint8_t*& block) {
    uint32x4_t result;
    __asm__ volatile("vld1.8 {%e0, %f0}, [%1]!"
                     : "=w"(result), "+r"(block)
                     : "m"(*reinterpret_cast<const std::uint8_t(*)[16]>(block)));
    return result;
}

// Eight words, W + K of two steps, at `out`, 32-byte aligned, and `out` past them.
[[gnu::always_inline]] inline void vector_store_pair(std::uint32_t*& out, uint32x4_t first,
                                                     uint32x4_t second) {
#if defined(__clang__)
    // Clang takes no pair of registers as an operand; its intrinsic gives them.
    vst1q_u32_x2(out, (uint32x4x2_t{{first, second}}));
    out += 8;
#else
    // GCC builds a pair operand in memory; two registers named for the store are copied to at
    // most.
    register uint32x4_t low __asm__("q14") = first;
    register uint32x4_t high __asm__("q15") = second;
    __asm__ volatile("vst1.32 {d28-d31}, [%0:128]!"
                     : "+r"(out), "=m"(*reinterpret_cast<std::uint32_t(*)[8]>(out))
                     : "w"(low), "w"(high));
#endif
}

// Which of the words the rounds make are rotated once, in place, in the round that reads them
// as b; the others are rotated by each instruction that reads them as c, d or e. The set was
// found by trying sets on llvm-mca's cortex-a9 and cortex-a72.
constexpr std::uint8_t ROTATED_IN_PLACE[80] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 1, 0, 0, 0, 0, 0, 0, 1,  //
    0, 0, 1, 1, 1, 1, 0, 0, 0, 0,  //
    1, 1, 0, 0, 0, 0, 1, 1, 1, 0,  //
    0, 0, 0, 0, 1, 1, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    0, 0, 0, 0, 0, 1, 0, 0, 1, 1,  //
};

// Whether word J (made by round J; below 0, the chain's) is kept rotated: the chain's c, d and
// e come in rotated, and its a and b are rotated in rounds 0 and 1 like any other b.
constexpr bool rotated(int j) {
    return j < 0 || ROTATED_IN_PLACE[j] != 0;
}

// Whether places rise, from 0 to at most `last`.
template <int N>
constexpr bool in_order(const int (&at)[N], int last) {
    for (int i = 1; i < N; ++i) {
        if (at[i] <= at[i - 1]) {
            return false;
        }
    }
    return at[0] >= 0 && at[N - 1] <= last;
}

// The next block's schedule, made during this block's rounds. Step G makes W[4G..4G+3] and
// stores them with K added; each step's instructions have their places in the rounds from
// 4G - 4 on, four slots a round, found by trying places on the models as for the set above.
// Each place comes after those of the instructions it reads, in its step and the one before.
struct schedule {
    uint32x4_t w[8];  // W[4G..4G+3] in w[G % 8]
    uint32x4_t zero;
    uint32x4_t k[4];
    uint32x4_t plus_k[2];  // W + K of an even step, then of the odd one after it
    // Temporaries, two of each: a step's may still be in use while the next one's are made.
    uint32x4_t p[2], q[2], r[2], s[2];
    const std::uint8_t* block;
    std::uint32_t* out;

    // Where each kind of step puts its instructions, in the order written below, then W + K;
    // the store of a pair comes STORE_AFTER slots after the odd step's W + K. A load step's
    // places are from round 4G on: step 0 has no rounds before.
    static constexpr int LOAD[3] = {17, 22, 26};
    static constexpr int NEAR[12] = {1, 3, 5, 8, 9, 12, 13, 15, 16, 18, 20, 22};
    static constexpr int FAR[7] = {0, 2, 4, 5, 8, 12, 13};
    static constexpr int STORE_AFTER = 3;
    // A step's own instructions in order, within its eight rounds; a step reads the words of
    // the one before, whose places count from 16 slots earlier; an even step's W + K replaces
    // the one the odd step before stores.
    static_assert(in_order(LOAD, 31 - STORE_AFTER) && LOAD[0] >= 16 &&
                  in_order(NEAR, 31 - STORE_AFTER) && in_order(FAR, 31 - STORE_AFTER));
    static_assert(NEAR[3] + 16 > LOAD[1] && NEAR[3] + 16 > NEAR[10] && FAR[3] + 16 > NEAR[10] &&
                  FAR[3] + 16 > FAR[5]);
    static_assert(NEAR[11] + 16 > LOAD[2] + STORE_AFTER && FAR[6] + 16 > NEAR[11] + STORE_AFTER &&
                  STORE_AFTER < 16);

    // Step G's instruction in slot Slot of its round Round (from 0, round 4G - 4).
    template <int G, int Round, int Slot>
    [[gnu::always_inline]] void op() {
        constexpr int H = G % 2;
        uint32x4_t& p_h = p[H];
        uint32x4_t& q_h = q[H];
        uint32x4_t& r_h = r[H];
        uint32x4_t& s_h = s[H];
        constexpr int AT = 4 * Round + Slot;
        // The last instructions, W + K and the store, come this many slots after the first.
        constexpr int ADD_AT = G < 4 ? LOAD[2] : G < 8 ? NEAR[11] : FAR[6];
        if constexpr (AT == ADD_AT) {
            plus_k[H] = vector_add(w[G % 8], k[G / 5]);
        } else if constexpr (AT == ADD_AT + STORE_AFTER && H == 1) {
            vector_store_pair(out, plus_k[0], plus_k[1]);
        }
        if constexpr (G < 4) {
            // The block's own words, byte-swapped.
            if constexpr (AT == LOAD[0]) {
                w[G] = vector_load(block);
            } else if constexpr (AT == LOAD[1]) {
                w[G] = vector_reverse_bytes(w[G]);
            }
        } else if constexpr (G < 8) {
            // W[t] = rotl1(W[t-16] ^ W[t-14] ^ W[t-8] ^ W[t-3]); the last word's W[t-3] is W[t],
            // mixed in afterwards as rotl2 of the first word's sum
            // (vector_schedule::from_near_terms). The first three instructions wait for nothing of
            // the step before.
            const uint32x4_t& w16 = w[(G - 4) % 8];
            if constexpr (AT == NEAR[0]) {
                xor_low_half(p_h, w16, w16);  // W[t-16] ^ W[t-14], in halves
            } else if constexpr (AT == NEAR[1]) {
                xor_high_half(p_h, w16, w[(G - 3) % 8]);
            } else if constexpr (AT == NEAR[2]) {
                p_h = vector_xor(p_h, w[(G - 2) % 8]);
            } else if constexpr (AT == NEAR[3]) {
                q_h = vector_extract<1>(w[(G - 1) % 8], zero);
            } else if constexpr (AT == NEAR[4]) {
                p_h = vector_xor(p_h, q_h);
            } else if constexpr (AT == NEAR[5]) {
                r_h = vector_shift_right<31>(p_h);
            } else if constexpr (AT == NEAR[6]) {
                q_h = vector_extract<1>(zero, p_h);
            } else if constexpr (AT == NEAR[7]) {
                vector_shift_left_insert<1>(r_h, p_h);
            } else if constexpr (AT == NEAR[8]) {
                s_h = vector_shift_right<30>(q_h);
            } else if constexpr (AT == NEAR[9]) {
                vector_shift_left_insert<2>(s_h, q_h);
            } else if constexpr (AT == NEAR[10]) {
                w[G % 8] = vector_xor(r_h, s_h);
            }
        } else {
            // W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]) (vector_schedule::far_terms);
            // W[t-6] and W[t-5] are the high half of one register and the low half of the next.
            if constexpr (AT == FAR[0]) {
                q_h = vector_xor(w[(G - 8) % 8], w[(G - 7) % 8]);
            } else if constexpr (AT == FAR[1]) {
                q_h = vector_xor(q_h, w[(G - 4) % 8]);
            } else if constexpr (AT == FAR[2]) {
                xor_low_half(p_h, q_h, w[(G - 2) % 8]);
            } else if constexpr (AT == FAR[3]) {
                xor_high_half(p_h, q_h, w[(G - 1) % 8]);
            } else if constexpr (AT == FAR[4]) {
                r_h = vector_shift_right<30>(p_h);
            } else if constexpr (AT == FAR[5]) {
                vector_shift_left_insert<2>(r_h, p_h);
                w[G % 8] = r_h;
            }
        }
    }

    // Round T's slot Slot: the instructions there of the steps it holds any of.
    template <int T, int Slot>
    [[gnu::always_inline]] void slot() {
        constexpr int G = T / 4;
        op<G, T % 4 + 4, Slot>();
        if constexpr (G + 1 < 20) {
            op<G + 1, T % 4, Slot>();
        }
    }
};

// One block's 80 rounds. Word J, made by round J, is v[(84 - J) % 5]: round T reads words T - 1
// to T - 5 as a to e and writes word T over e.
struct rounds {
    std::uint32_t v[5];
    std::uint32_t w_plus_k[2];  // of an even round and the one after it
    const std::uint32_t* middle;

    template <int T>
    [[gnu::always_inline]] void round(schedule& next) {
        const std::uint32_t a = v[(85 - T) % 5];
        std::uint32_t& b = v[(86 - T) % 5];
        const std::uint32_t c = v[(87 - T) % 5];
        const std::uint32_t d = v[(88 - T) % 5];
        std::uint32_t& e = v[(89 - T) % 5];
        // How far each of c, d and e is from its value in the round: rotated by 2, or not.
        constexpr int C = rotated(T - 3) ? 0 : 2;
        constexpr int D = rotated(T - 4) ? 0 : 2;
        constexpr int E = rotated(T - 5) ? 0 : 2;
        if constexpr (T % 2 == 0) {
            load_pair<T>(w_plus_k, middle);
        }
        e = add<E>(w_plus_k[T % 2], e);
        next.template slot<T, 0>();
        // Where c and d are kept alike, c ^ d and c & d are off from the round's by as much
        // (P), and that is taken where they are used; where not, inside the XOR or AND.
        constexpr int P = C == D ? C : 0;
        if constexpr (T < 20) {
            // choose: d ^ (b & (c ^ d)); b turned to meet c ^ d, d to meet the result
            const std::uint32_t c_xor_d = combine<C, D, xor_of>(c, d);
            next.template slot<T, 1>();
            const std::uint32_t chosen =
                exclusive_or<D - P>(bitwise_and<(32 - P) % 32>(c_xor_d, b), d);
            next.template slot<T, 2>();
            e = add<P>(e, chosen);
        } else if constexpr (T >= 40 && T < 60) {
            // majority: (c & d) + (b & (c ^ d))
            e = add<P>(e, combine<C, D, and_of>(c, d));
            next.template slot<T, 1>();
            e = add<0>(e, bitwise_and<P>(b, combine<C, D, xor_of>(c, d)));
            next.template slot<T, 2>();
        } else {
            // parity
            const std::uint32_t c_xor_d = combine<C, D, xor_of>(c, d);
            next.template slot<T, 1>();
            e = add<0>(e, exclusive_or<P>(b, c_xor_d));
            next.template slot<T, 2>();
        }
        e = add<27>(e, a);  // + rotl(a, 5)
        if constexpr (rotated(T - 2)) {
            rotate_right_2(b);
        }
        next.template slot<T, 3>();
    }

    template <int... T>
    [[gnu::always_inline]] void all(schedule& next, std::integer_sequence<int, T...> /*rounds*/) {
        (round<T>(next), ...);
    }

    [[gnu::always_inline]] static rounds start(const std::uint32_t (&chain)[5],
                                               const std::uint32_t* words) {
        return {{chain[0], chain[1], chain[2], chain[3], chain[4]}, {}, words + 40};
    }
    [[gnu::always_inline]] void run(schedule& next) {
        all(next, std::make_integer_sequence<int, 80>{});
    }
    // Words 79 and 78 are a and b, never rotated; 77 to 75 are c, d and e.
    [[gnu::always_inline]] void add_to(std::uint32_t (&chain)[5]) const {
        chain[0] += v[(84 - 79) % 5];
        chain[1] += v[(84 - 78) % 5];
        chain[2] += rotated(77) ? v[(84 - 77) % 5] : std::rotr(v[(84 - 77) % 5], 2);
        chain[3] += rotated(76) ? v[(84 - 76) % 5] : std::rotr(v[(84 - 76) % 5], 2);
        chain[4] += rotated(75) ? v[(84 - 75) % 5] : std::rotr(v[(84 - 75) % 5], 2);
    }
};

}  // namespace written_out

}  // namespace

void compress_arm_neon(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_written_out<written_out::schedule, written_out::rounds>(chain, blocks, block_count);
}
