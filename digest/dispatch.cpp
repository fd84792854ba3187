// The one place that knows which processor it runs on: it asks the processor once which
// instruction sets it has and hands out the fastest compression that can run.
#include "compress.hpp"

#if defined(SHA1DIGEST_X86_64)
#include <cpuid.h>
#elif defined(SHA1DIGEST_AARCH64)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

compress_function compress_scalar;

#if defined(SHA1DIGEST_X86_64)
compress_function compress_x86_sha;
compress_function compress_x86_avx2;
compress_function compress_x86_ssse3;
#elif defined(SHA1DIGEST_AARCH64)
compress_function compress_arm_sha1;
#endif

namespace {

#if defined(SHA1DIGEST_X86_64)

struct x86_features {
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;  // and the operating system saves the 256-bit registers
    bool bmi = false;   // BMI1 and BMI2: andn and rorx
    bool sha = false;
};

// Extended control register 0: which register states the operating system saves.
unsigned long long read_xcr0() {
    unsigned int low = 0;
    unsigned int high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

x86_features detect() {
    x86_features found;
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return found;
    }
    found.ssse3 = (ecx & bit_SSSE3) != 0;
    found.sse41 = (ecx & bit_SSE4_1) != 0;
    constexpr unsigned long long XMM_AND_YMM = 0x6;
    const bool ymm_saved = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 &&
                           (read_xcr0() & XMM_AND_YMM) == XMM_AND_YMM;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        found.avx2 = ymm_saved && (ebx & bit_AVX2) != 0;
        found.sha = (ebx & bit_SHA) != 0;
        found.bmi = (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
    }
    return found;
}

#endif

struct compression_list {
    compression entries[5];
    std::size_t count;
};

compression_list list_compressions() {
#if defined(SHA1DIGEST_X86_64)
    const x86_features cpu = detect();
    return {{{"x86_sha", compress_x86_sha, cpu.sha && cpu.sse41 && cpu.ssse3},
             {"x86_avx2", compress_x86_avx2, cpu.avx2 && cpu.bmi},
             {"x86_ssse3", compress_x86_ssse3, cpu.ssse3},
             {"scalar", compress_scalar, true},
             {"portable", compress_portable, true}},
            5};
#elif defined(SHA1DIGEST_AARCH64)
    const bool sha1 = (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0;
    return {{{"arm_sha1", compress_arm_sha1, sha1},
             {"scalar", compress_scalar, true},
             {"portable", compress_portable, true}},
            3};
#else
    return {{{"scalar", compress_scalar, true}, {"portable", compress_portable, true}}, 2};
#endif
}

// Filled on first use, so a process asks the processor once and only if it digests anything.
// Plain statics rather than a function-local one: the engine is single-threaded, and the
// command then needs nothing from the C++ runtime library.
compression_list listed;
bool listed_yet = false;
compress_function* chosen = nullptr;

}  // namespace

std::span<const compression> sha1_compressions() {
    if (!listed_yet) {
        listed = list_compressions();
        listed_yet = true;
    }
    return {listed.entries, listed.count};
}

compress_function* sha1_best_compression() {
    if (chosen == nullptr) {
        for (const compression& c : sha1_compressions()) {
            if (c.host_can_run) {
                chosen = c.compress;
                break;
            }
        }
    }
    return chosen;
}

void sha1_choose_compression(compress_function* compress) {
    chosen = compress;
}
