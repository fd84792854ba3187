// Dispatch: which compression the engine uses, the one place that asks the processor. How it
// chooses on x86-64, ARM (AArch64 and 32-bit) and RISC-V is given as a function of what the
// processor or the system reports, so that tests can ask it about processors they do not run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "compress.hpp"

// Every compression built into this binary, in the order dispatch prefers them for this
// processor, each marked with whether the processor can run it. Two always run: `scalar`, the
// fast plain C++ one, and `portable`, the reference, last, which dispatch never picks while
// `scalar` is there.
std::span<const compression> sha1_compressions();

// The first compression of sha1_compressions() that this processor can run, decided once; or
// the one last given to sha1_choose_compression.
compress_function* sha1_best_compression();

// Makes the engine use `compress` (nullptr: the processor's best again). For tests and
// benchmarks, which exercise every compression on one machine.
void sha1_choose_compression(compress_function* compress);

// The longest list of compressions any processor has.
constexpr std::size_t MOST_COMPRESSIONS = 6;

#if defined(SHA1DIGEST_X86_64)

struct x86_report {
    bool ssse3 = false;
    bool sse41 = false;
    bool sha = false;
    bool avx = false;   // and the operating system saves the SSE and AVX registers
    bool avx2 = false;  // likewise
    bool bmi = false;   // BMI1 and BMI2: andn and rorx
};

// The x86-64 compressions in the order dispatch tries them, each marked with whether a
// processor that reports `report` can run it; returns how many there are.
std::size_t x86_compression_order(const x86_report& report,
                                  compression (&order)[MOST_COMPRESSIONS]);

#endif

#if defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)

struct arm_report {
    bool sha1 = false;             // the SHA1 instructions
    bool advanced_simd = false;    // Advanced SIMD (NEON)
    bool in_order_only = false;    // every CPU an in-order core (Cortex-A53, A55)
    bool cortex_a55_only = false;  // every CPU a Cortex-A55
};

// Whether every CPU is an in-order Arm core (Cortex-A53 or A55), and whether every one is a
// Cortex-A55. No CPU at all: neither.
struct arm_cores {
    bool in_order_only = false;
    bool cortex_a55_only = false;
};

// Puts CPU `cpu`'s main ID register (MIDR_EL1) into `midr`; false where there is no such CPU or
// no register to read.
using read_main_id_register = bool(std::size_t cpu, std::uint64_t& midr, void* context);

// Reads the CPUs' registers in turn, from CPU 0, and stops at the first that settles both
// answers: a core that is neither an A53 nor an A55. Start-up pays for each read, and servers
// have hundreds of cores.
arm_cores classify_cores(read_main_id_register* read, void* context);

// The ARM compressions in the order dispatch tries them for `report`, each marked with
// whether it can run; returns how many there are.
std::size_t arm_compression_order(const arm_report& report,
                                  compression (&order)[MOST_COMPRESSIONS]);

#endif

#if defined(SHA1DIGEST_RISCV64)

struct riscv_report {
    bool zbb = false;  // the basic bit manipulation: rotations and andn
};

// The RISC-V compressions in the order dispatch tries them for `report`, each marked with
// whether it can run; returns how many there are.
std::size_t riscv_compression_order(const riscv_report& report,
                                    compression (&order)[MOST_COMPRESSIONS]);

#endif
