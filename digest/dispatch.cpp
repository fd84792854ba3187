// The one place that knows which processor it runs on: it asks the processor once which
// instruction sets it has and hands out the fastest compression that can run.
#include "dispatch.hpp"
#include "compress.hpp"

#if defined(SHA1DIGEST_X86_64)
#include <cpuid.h>
#elif defined(SHA1DIGEST_RISCV_ZBB) && defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)
#if defined(__linux__) || defined(__FreeBSD__)
#include <sys/auxv.h>
#if defined(__linux__)
#include <asm/hwcap.h>

#include <cstdio>
#else
#include <machine/elf.h>
#endif
#elif defined(__APPLE__)
#include <sys/sysctl.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#endif

compress_function compress_scalar;

#if defined(SHA1DIGEST_X86_64)
compress_function compress_x86_sha;
compress_function compress_x86_avx2;
compress_function compress_x86_avx;
compress_function compress_x86_ssse3;
#elif defined(SHA1DIGEST_RISCV_ZBB)
compress_function compress_riscv_zbb;
#elif defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)
compress_function compress_arm_sha1;
compress_function compress_arm_sha1_in_order;
compress_function compress_arm_neon;
#endif

namespace {

#if defined(SHA1DIGEST_X86_64)

// Extended control register 0: which register states the operating system saves.
unsigned long long read_xcr0() {
    unsigned int low = 0;
    unsigned int high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

x86_report report() {
    x86_report found;
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return found;
    }
    found.ssse3 = (ecx & bit_SSSE3) != 0;
    found.sse41 = (ecx & bit_SSE4_1) != 0;
    // AVX instructions fault unless the system saves both states, whatever CPUID says.
    constexpr unsigned long long XMM_AND_YMM = 0x6;
    found.avx = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 &&
                (read_xcr0() & XMM_AND_YMM) == XMM_AND_YMM;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        found.avx2 = found.avx && (ebx & bit_AVX2) != 0;
        found.sha = (ebx & bit_SHA) != 0;
        found.bmi = (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
    }
    return found;
}

#elif defined(SHA1DIGEST_RISCV64)

// Linux's riscv_hwprobe (from 6.4) tells which extensions every CPU has. The kernel headers of
// older systems do not name it, so its ABI is spelled out here.
riscv_report report() {
    riscv_report found;
    // Asked only where there is Zbb code to run.
#if defined(__linux__) && defined(SHA1DIGEST_RISCV_ZBB)
    constexpr long RISCV_HWPROBE = 258;
    constexpr std::int64_t KEY_IMA_EXT_0 = 4;
    constexpr std::uint64_t EXT_ZBB = 1U << 4;
    struct {
        std::int64_t key;
        std::uint64_t value;
    } pair = {KEY_IMA_EXT_0, 0};
    // No CPU set: what all of them have. A kernel without the call (ENOSYS: before 6.4, and
    // many vendor kernels) or without the key (key -1) reports nothing, and Zbb is not used.
    if (syscall(RISCV_HWPROBE, &pair, 1, 0, nullptr, 0) == 0 && pair.key == KEY_IMA_EXT_0) {
        found.zbb = (pair.value & EXT_ZBB) != 0;
    }
#endif
    return found;
}

#elif defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)

#if defined(__linux__)
// The kernel shows each CPU's main ID register (arm64 kernels, for 64-bit and 32-bit programs
// alike); where it shows none, the cores are taken for out-of-order ones.
bool linux_main_id_register(std::size_t cpu, std::uint64_t& midr, void* /*context*/) {
    char path[64];
    (void)std::snprintf(path, sizeof path,
                        "/sys/devices/system/cpu/cpu%zu/regs/identification/midr_el1", cpu);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llx", &value) == 1;
    (void)std::fclose(file);
    midr = value;
    return read;
}

void linux_core_kinds(arm_report& found) {
    const arm_cores cores = classify_cores(linux_main_id_register, nullptr);
    found.in_order_only = cores.in_order_only;
    found.cortex_a55_only = cores.cortex_a55_only;
}
#endif

#if defined(SHA1DIGEST_AARCH64)
// Each operating system tells in its own way what the processor has; where no way is known,
// the answer is no and the plain compressions serve.
arm_report report() {
    arm_report found;
#if defined(__linux__)
    const unsigned long hwcap = getauxval(AT_HWCAP);
    found.sha1 = (hwcap & HWCAP_SHA1) != 0;
    found.advanced_simd = (hwcap & HWCAP_ASIMD) != 0;
    linux_core_kinds(found);
#elif defined(__FreeBSD__)
    unsigned long hwcap = 0;
    if (elf_aux_info(AT_HWCAP, &hwcap, sizeof hwcap) == 0) {
        found.sha1 = (hwcap & HWCAP_SHA1) != 0;
        found.advanced_simd = (hwcap & HWCAP_ASIMD) != 0;
    }
#elif defined(__APPLE__)
    // Every Apple silicon core has them, but a name the kernel does not know means no.
    int present = 0;
    std::size_t size = sizeof present;
    found.sha1 =
        sysctlbyname("hw.optional.arm.FEAT_SHA1", &present, &size, nullptr, 0) == 0 && present != 0;
    found.advanced_simd = true;
#elif defined(_WIN32)
    found.sha1 = IsProcessorFeaturePresent(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE) != 0;
    found.advanced_simd = true;
#endif
    return found;
}
#else
// The kernel's word alone: 32-bit ARM cores differ in both, and user code cannot ask the core.
arm_report report() {
    arm_report found;
#if defined(__linux__)
    found.advanced_simd = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
    found.sha1 = (getauxval(AT_HWCAP2) & HWCAP2_SHA1) != 0;
    linux_core_kinds(found);
#elif defined(__FreeBSD__)
    unsigned long hwcap = 0;
    unsigned long hwcap2 = 0;
    found.advanced_simd =
        elf_aux_info(AT_HWCAP, &hwcap, sizeof hwcap) == 0 && (hwcap & HWCAP_NEON) != 0;
    found.sha1 =
        elf_aux_info(AT_HWCAP2, &hwcap2, sizeof hwcap2) == 0 && (hwcap2 & HWCAP2_SHA1) != 0;
#endif
    return found;
}
#endif

#endif

}  // namespace

#if defined(SHA1DIGEST_X86_64)

std::size_t x86_compression_order(const x86_report& report,
                                  compression (&order)[MOST_COMPRESSIONS]) {
    order[0] = {"x86_sha", compress_x86_sha, report.sha && report.sse41 && report.ssse3};
    order[1] = {"x86_avx2", compress_x86_avx2, report.avx2 && report.bmi};
    order[2] = {"x86_avx", compress_x86_avx, report.avx && report.ssse3};
    order[3] = {"x86_ssse3", compress_x86_ssse3, report.ssse3};
    order[4] = {"scalar", compress_scalar, true};
    order[5] = {"portable", compress_portable, true};
    return 6;
}

#endif

#if defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)

namespace {

constexpr std::uint64_t CORTEX_A53 = 0xd03;
constexpr std::uint64_t CORTEX_A55 = 0xd05;
constexpr std::size_t MOST_CPUS = 256;

}  // namespace

arm_cores classify_cores(read_main_id_register* read, void* context) {
    bool any = false;
    bool a55_only = true;
    std::uint64_t midr = 0;
    for (std::size_t cpu = 0; cpu < MOST_CPUS && read(cpu, midr, context); ++cpu) {
        const std::uint64_t implementer = (midr >> 24) & 0xff;
        const std::uint64_t part = (midr >> 4) & 0xfff;
        constexpr std::uint64_t ARM = 0x41;
        if (implementer != ARM || (part != CORTEX_A53 && part != CORTEX_A55)) {
            return {};
        }
        any = true;
        a55_only = a55_only && part == CORTEX_A55;
    }
    return {any, any && a55_only};
}

std::size_t arm_compression_order(const arm_report& report,
                                  compression (&order)[MOST_COMPRESSIONS]) {
    const compression sha1 = {"arm_sha1", compress_arm_sha1, report.sha1};
    const compression sha1_in_order = {"arm_sha1_in_order", compress_arm_sha1_in_order,
                                       report.sha1};
    const compression neon = {"arm_neon", compress_arm_neon, report.advanced_simd};
    const compression scalar = {"scalar", compress_scalar, true};
    const compression portable = {"portable", compress_portable, true};
    if (report.in_order_only) {
        order[0] = sha1_in_order;
        order[1] = sha1;
#if defined(SHA1DIGEST_AARCH64)
        // The Cortex-A53's vector operations take so long that the vector schedule costs it
        // more than it saves: scalar is faster there, and arm_neon on the Cortex-A55
        // (llvm-mca's models of both). LLVM models no in-order core in 32-bit mode, where NEON
        // keeps its place.
        const bool neon_first = report.cortex_a55_only;
#else
        const bool neon_first = true;
#endif
        order[2] = neon_first ? neon : scalar;
        order[3] = neon_first ? scalar : neon;
    } else {
        order[0] = sha1;
        order[1] = sha1_in_order;
        order[2] = neon;
        order[3] = scalar;
    }
    order[4] = portable;
    return 5;
}

#endif

#if defined(SHA1DIGEST_RISCV64)

std::size_t riscv_compression_order(const riscv_report& report,
                                    compression (&order)[MOST_COMPRESSIONS]) {
    std::size_t count = 0;
#if defined(SHA1DIGEST_RISCV_ZBB)
    order[count++] = {"riscv_zbb", compress_riscv_zbb, report.zbb};
#else
    (void)report;
#endif
    order[count++] = {"scalar", compress_scalar, true};
    order[count++] = {"portable", compress_portable, true};
    return count;
}

#endif

namespace {

struct compression_list {
    compression entries[MOST_COMPRESSIONS];
    std::size_t count;
};

compression_list list_compressions() {
#if defined(SHA1DIGEST_X86_64)
    compression_list list{};
    list.count = x86_compression_order(report(), list.entries);
    return list;
#elif defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)
    compression_list list{};
    list.count = arm_compression_order(report(), list.entries);
    return list;
#elif defined(SHA1DIGEST_RISCV64)
    compression_list list{};
    list.count = riscv_compression_order(report(), list.entries);
    return list;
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
