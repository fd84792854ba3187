// The one place that knows which processor it runs on: it asks once which instruction sets the
// processor has, and hands out the first compression of the table (compressions.txt) that can
// run and suits it.
#include "dispatch.hpp"

#include <cstddef>
#include <iterator>

#include "compress.hpp"

#if defined(SHA1DIGEST_X86_64)
#include <cpuid.h>
#elif defined(SHA1DIGEST_RISCV64) && defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)
#if defined(__linux__) || defined(__FreeBSD__)
#include <sys/auxv.h>
#if defined(__linux__)
#include <asm/hwcap.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {

// What a processor may report, a bit each, as compressions.txt's features name them. On x86-64,
// AVX and AVX2 stand for the instructions and a system that saves their registers' state.
#include "compression_features.inc"

struct table_row {
    const char* name;
    compress_function* compress;
    std::uint32_t needs;  // to run
    std::uint32_t want;   // and to be picked, beside those
    std::uint32_t shun;   // that must not be reported for it to be picked
    bool pickable;        // false: never picked (the reference), listed for the tests
};

#include "compression_table.inc"

constexpr std::size_t COMPRESSIONS = std::size(COMPRESSION_TABLE);

// The floor, which the build's reading of the table makes sure of: the last row dispatch may
// pick runs on every processor, so that it always has one to give.
constexpr bool has_floor() {
    for (std::size_t i = COMPRESSIONS; i-- > 0;) {
        const table_row& row = COMPRESSION_TABLE[i];
        if (row.pickable) {
            return (row.needs | row.want | row.shun) == 0;
        }
    }
    return false;
}
static_assert(has_floor(), "the table's last pickable compression must need nothing");

constexpr bool asks_processor() {
    for (const table_row& row : COMPRESSION_TABLE) {
        if ((row.needs | row.want | row.shun) != 0) {
            return true;
        }
    }
    return false;
}

#if defined(SHA1DIGEST_X86_64)

// Extended control register 0: which register states the operating system saves.
unsigned long long read_xcr0() {
    unsigned int low = 0;
    unsigned int high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

std::uint32_t report() {
    x86_answers answers;
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &answers.leaf1_ecx, &edx) == 0) {
        return 0;
    }
    // XGETBV itself faults where the system has not turned it on.
    answers.xcr0 = (answers.leaf1_ecx & bit_OSXSAVE) != 0 ? read_xcr0() : 0;
    unsigned int ecx = 0;
    answers.has_leaf7 = __get_cpuid_count(7, 0, &eax, &answers.leaf7_ebx, &ecx, &edx) != 0;
    return x86_features(answers);
}

#elif defined(SHA1DIGEST_RISCV64)

// Linux's riscv_hwprobe tells which extensions every CPU has: the call from 6.4, its Zbb bit
// from 6.5. The kernel headers of older systems do not name it, so its ABI is spelled out here.
std::uint32_t report() {
    std::uint32_t found = 0;
#if defined(__linux__)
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
        found |= (pair.value & EXT_ZBB) != 0 ? feature::ZBB : 0;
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
    // The register in hexadecimal ("0x00000000410fd034") and a newline; anything else, or a
    // value past 64 bits, is no answer.
    char text[32];
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    (void)std::fclose(file);
    if (!read) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 16);
    if (end == text || errno != 0 || (*end != '\n' && *end != '\0')) {
        return false;
    }
    midr = value;
    return true;
}

std::uint32_t linux_core_kinds() {
    const arm_cores cores = classify_cores(linux_main_id_register, nullptr);
    std::uint32_t found = cores.in_order_only ? feature::IN_ORDER : 0;
    found |= cores.in_order_only && !cores.cortex_a55_only ? feature::CORTEX_A53 : 0;
    return found;
}
#endif

#if defined(SHA1DIGEST_AARCH64)
// Each operating system tells in its own way what the processor has; where no way is known,
// the answer is no and the plain compressions serve.
std::uint32_t report() {
    std::uint32_t found = 0;
#if defined(__linux__)
    const unsigned long hwcap = getauxval(AT_HWCAP);
    found |= (hwcap & HWCAP_SHA1) != 0 ? feature::SHA1 : 0;
    found |= (hwcap & HWCAP_ASIMD) != 0 ? feature::NEON : 0;
    found |= linux_core_kinds();
#elif defined(__FreeBSD__)
    unsigned long hwcap = 0;
    if (elf_aux_info(AT_HWCAP, &hwcap, sizeof hwcap) == 0) {
        found |= (hwcap & HWCAP_SHA1) != 0 ? feature::SHA1 : 0;
        found |= (hwcap & HWCAP_ASIMD) != 0 ? feature::NEON : 0;
    }
#elif defined(__APPLE__)
    // Every Apple silicon core has them, but a name the kernel does not know means no.
    int present = 0;
    std::size_t size = sizeof present;
    const bool sha1 =
        sysctlbyname("hw.optional.arm.FEAT_SHA1", &present, &size, nullptr, 0) == 0 && present != 0;
    found |= feature::NEON | (sha1 ? feature::SHA1 : 0);
#elif defined(_WIN32)
    const bool sha1 = IsProcessorFeaturePresent(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE) != 0;
    found |= feature::NEON | (sha1 ? feature::SHA1 : 0);
#endif
    return found;
}
#else
// The kernel's word alone: 32-bit ARM cores differ in both, and user code cannot ask the core.
std::uint32_t report() {
    std::uint32_t found = 0;
#if defined(__linux__)
    found |= (getauxval(AT_HWCAP) & HWCAP_NEON) != 0 ? feature::NEON : 0;
    found |= (getauxval(AT_HWCAP2) & HWCAP2_SHA1) != 0 ? feature::SHA1 : 0;
    found |= linux_core_kinds();
#elif defined(__FreeBSD__)
    unsigned long hwcap = 0;
    unsigned long hwcap2 = 0;
    found |= elf_aux_info(AT_HWCAP, &hwcap, sizeof hwcap) == 0 && (hwcap & HWCAP_NEON) != 0
                 ? feature::NEON
                 : 0;
    found |= elf_aux_info(AT_HWCAP2, &hwcap2, sizeof hwcap2) == 0 && (hwcap2 & HWCAP2_SHA1) != 0
                 ? feature::SHA1
                 : 0;
#endif
    return found;
}
#endif

#else

std::uint32_t report() {
    return 0;
}

#endif

// Filled on first use, so a process asks the processor once and only if it digests anything.
// Plain statics rather than a function-local one: the engine is single-threaded, and the
// command then needs nothing from the C++ runtime library.
compression listed[COMPRESSIONS];
compress_function* best = nullptr;
bool listed_yet = false;
compress_function* chosen = nullptr;

void list_compressions() {
    // Asked only where some compression depends on the answer.
    const std::uint32_t found = asks_processor() ? report() : 0;
    for (std::size_t i = 0; i < COMPRESSIONS; ++i) {
        const table_row& row = COMPRESSION_TABLE[i];
        listed[i] = {row.name, row.compress, (found & row.needs) == row.needs, row.pickable,
                     row.needs};
    }
    best = sha1_compression_for(found);
    listed_yet = true;
}

}  // namespace

#if defined(SHA1DIGEST_X86_64)

std::uint32_t x86_features(const x86_answers& answers) {
    const unsigned int ecx = answers.leaf1_ecx;
    const unsigned int ebx = answers.has_leaf7 ? answers.leaf7_ebx : 0;
    std::uint32_t found = 0;
    found |= (ecx & bit_SSSE3) != 0 ? feature::SSSE3 : 0;
    found |= (ecx & bit_SSE4_1) != 0 ? feature::SSE41 : 0;
    // AVX instructions fault unless the system saves both states, whatever CPUID says; AVX-512
    // ones unless it saves the opmask registers and the upper halves of the ZMM ones too.
    constexpr unsigned long long XMM_AND_YMM = 0x6;
    constexpr unsigned long long OPMASK_AND_ZMM = 0xe0;
    const bool avx = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 &&
                     (answers.xcr0 & XMM_AND_YMM) == XMM_AND_YMM;
    const bool avx512_state = (answers.xcr0 & OPMASK_AND_ZMM) == OPMASK_AND_ZMM;
    found |= avx ? feature::AVX : 0;
    found |= avx && (ebx & bit_AVX2) != 0 ? feature::AVX2 : 0;
    found |= (ebx & bit_SHA) != 0 ? feature::SHA : 0;
    found |= (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0 ? feature::BMI : 0;
    found |= avx && avx512_state && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0
                 ? feature::AVX512
                 : 0;
    return found;
}

#endif

#if defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)

namespace {

constexpr std::uint64_t CORTEX_A53_PART = 0xd03;
constexpr std::uint64_t CORTEX_A55_PART = 0xd05;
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
        if (implementer != ARM || (part != CORTEX_A53_PART && part != CORTEX_A55_PART)) {
            return {};
        }
        any = true;
        a55_only = a55_only && part == CORTEX_A55_PART;
    }
    return {any, any && a55_only};
}

#endif

compress_function* sha1_compression_for(std::uint32_t features) {
    for (const table_row& row : COMPRESSION_TABLE) {
        if (row.pickable && (features & row.needs) == row.needs &&
            (features & row.want) == row.want && (features & row.shun) == 0) {
            return row.compress;
        }
    }
    return nullptr;  // never: the table has a floor (has_floor)
}

std::span<const compression> sha1_compressions() {
    if (!listed_yet) {
        list_compressions();
    }
    return {listed, COMPRESSIONS};
}

compress_function* sha1_best_compression() {
    if (chosen == nullptr) {
        if (!listed_yet) {
            list_compressions();
        }
        chosen = best;
    }
    return chosen;
}

void sha1_choose_compression(compress_function* compress) {
    chosen = compress;
}
