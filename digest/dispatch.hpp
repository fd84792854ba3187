// Dispatch: which compression the engine uses, the one place that asks the processor. The
// compressions, their order and what each needs of the processor are compressions.txt's; the
// build writes them into dispatch's table.
#pragma once

#include <cstdint>
#include <span>

#include "compress.hpp"

struct compression {
    const char* name;
    compress_function* compress;
    bool host_can_run;
    bool pickable;        // false for the reference, which dispatch never gives
    std::uint32_t needs;  // the features it runs with (compression_features.inc's bits)
};

// Every compression built into this binary, in the order dispatch tries them, each marked with
// whether this processor can run it. The build holds each table to a floor: the last that
// dispatch may pick needs nothing, and so always runs; the reference, which it never picks,
// runs too.
std::span<const compression> sha1_compressions();

// The first compression of the table that this processor can run and that suits it, decided
// once; or the one last given to sha1_choose_compression.
compress_function* sha1_best_compression();

// Makes the engine use `compress` (nullptr: the processor's best again). For tests and
// benchmarks, which exercise every compression on one machine.
void sha1_choose_compression(compress_function* compress);

// The compression dispatch gives a processor that reports `features` (the bits of the table's
// features): the first of the table that runs there and suits it. For the tests, which make the
// features up.
compress_function* sha1_compression_for(std::uint32_t features);

#if defined(SHA1DIGEST_X86_64)

// What CPUID's leaves 1 and 7 and XGETBV answer, as x86_features reads them.
struct x86_answers {
    unsigned int leaf1_ecx = 0;
    bool has_leaf7 = false;
    unsigned int leaf7_ebx = 0;
    unsigned long long xcr0 = 0;  // 0 where leaf1_ecx reports no OSXSAVE: XGETBV would fault
};

// The features those answers report, as dispatch reads the processor.
std::uint32_t x86_features(const x86_answers& answers);

#endif

#if defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)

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

#endif
