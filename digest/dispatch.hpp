// How dispatch chooses on ARM (AArch64 and 32-bit), as a function of what the system reports, so
// that tests can ask it about processors they do not run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "compress.hpp"

#if defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)

struct arm_report {
    bool sha1 = false;             // the SHA1 instructions
    bool advanced_simd = false;    // Advanced SIMD (NEON)
    bool in_order_only = false;    // every CPU an in-order core (Cortex-A53, A55)
    bool cortex_a55_only = false;  // every CPU a Cortex-A55
};

// Whether each of these main ID register values (MIDR_EL1) names an in-order Arm core, the
// Cortex-A53 or A55. None at all: no.
bool in_order_cores_only(std::span<const std::uint64_t> midr);

// Whether each of them names a Cortex-A55. None at all: no.
bool cortex_a55_cores_only(std::span<const std::uint64_t> midr);

// The ARM compressions in the order dispatch tries them for `report`, each marked with
// whether it can run; returns how many there are.
std::size_t arm_compression_order(const arm_report& report, compression (&order)[5]);

#endif
