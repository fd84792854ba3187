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
