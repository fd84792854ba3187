// Each compression called directly, against the reference: random chaining values, random
// runs of blocks at random byte offsets.
#include <gtest/gtest.h>

#if defined(SHA1DIGEST_X86_64)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compression_param.hpp"
#include "dispatch.hpp"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

class Compression : public testing::TestWithParam<compression> {};

SHA1DIGEST_FOR_EACH_COMPRESSION(Compression);

TEST_P(Compression, AgreesWithReferenceOnRandomRunsAtRandomOffsets) {
    SHA1DIGEST_SKIP_UNLESS_RUNNABLE(GetParam());
    if (GetParam().compress == compress_reference) {
        GTEST_SKIP() << "the reference is what the others are held to";
    }
    // A fixed seed, so that a failure names a trial that can be run again.
    std::mt19937 random(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::uniform_int_distribution<unsigned> byte(0, 255);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t blocks = 1 + random() % 40;
        const std::size_t offset = random() % 16;
        std::vector<std::uint8_t> message(offset + 64 * blocks);
        for (std::uint8_t& b : message) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        std::uint32_t expected[5];
        for (std::uint32_t& word : expected) {
            word = static_cast<std::uint32_t>(random());
        }
        std::uint32_t actual[5];
        std::memcpy(actual, expected, sizeof actual);

        std::vector<std::uint8_t> copy = message;
        compress_reference(expected, copy.data() + offset, blocks);
        GetParam().compress(actual, message.data() + offset, blocks);
        EXPECT_EQ(std::memcmp(actual, expected, sizeof actual), 0)
            << "trial " << trial << ": " << blocks << " blocks at offset " << offset;
    }
}

#if !defined(_WIN32)
// Three pages: none, read and write, none. A compression that loads one byte before or after
// its blocks dies on a guard, which no sanitizer sees in the asm rounds.
class GuardedPages {
public:
    GuardedPages() {
        base_ = static_cast<std::uint8_t*>(
            mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ != MAP_FAILED && mprotect(base_ + size_, size_, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, 3 * size_);
            base_ = static_cast<std::uint8_t*>(MAP_FAILED);
        }
    }
    ~GuardedPages() {
        if (base_ != MAP_FAILED) {
            munmap(base_, 3 * size_);
        }
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool mapped() const { return base_ != MAP_FAILED; }
    std::uint8_t* first_guard() const { return base_; }
    std::uint8_t* open_page() const { return base_ + size_; }
    std::size_t page_size() const { return size_; }

private:
    std::size_t size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::uint8_t* base_;
};

TEST_P(Compression, ReadsNothingBeforeOrAfterItsBlocks) {
    SHA1DIGEST_SKIP_UNLESS_RUNNABLE(GetParam());
    GuardedPages pages;
    ASSERT_TRUE(pages.mapped());
    std::mt19937 random(20270103);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    for (std::size_t blocks = 1; blocks <= 4; ++blocks) {
        const std::size_t length = 64 * blocks;
        // Right after the first guard, and right before the second.
        for (const std::size_t offset : {std::size_t{0}, pages.page_size() - length}) {
            std::uint8_t* at = pages.open_page() + offset;
            std::vector<std::uint8_t> copy(length);
            for (std::size_t i = 0; i < length; ++i) {
                at[i] = copy[i] = static_cast<std::uint8_t>(random());
            }
            std::uint32_t expected[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                         0xC3D2E1F0};
            std::uint32_t actual[5];
            std::memcpy(actual, expected, sizeof actual);
            compress_reference(expected, copy.data(), blocks);
            GetParam().compress(actual, at, blocks);
            EXPECT_EQ(std::memcmp(actual, expected, sizeof actual), 0)
                << blocks << " blocks " << (offset == 0 ? "after" : "before") << " a guard page";
        }
    }
    // No blocks, the pointer on a page that cannot be read: nothing read, the chain as it was.
    const std::uint32_t before[5] = {1, 2, 3, 4, 5};
    std::uint32_t chain[5];
    std::memcpy(chain, before, sizeof chain);
    GetParam().compress(chain, pages.first_guard(), 0);
    EXPECT_EQ(std::memcmp(chain, before, sizeof chain), 0);
}
#endif

TEST(CompressionList, TheFloorAndTheReferenceAlwaysRun) {
    // Whatever the processor, the last compression dispatch may pick runs, and so does the
    // reference, which it never picks; dispatch gives one that runs.
    const auto all = sha1_compressions();
    const auto floor =
        std::find_if(all.rbegin(), all.rend(), [](const compression& c) { return c.pickable; });
    ASSERT_NE(floor, all.rend());
    EXPECT_TRUE(floor->host_can_run) << floor->name;
    const auto reference = std::find_if(all.begin(), all.end(), [](const compression& c) {
        return c.compress == compress_reference;
    });
    ASSERT_NE(reference, all.end());
    EXPECT_FALSE(reference->pickable);
    EXPECT_TRUE(reference->host_can_run);
    sha1_choose_compression(nullptr);
    const auto best = std::find_if(all.begin(), all.end(), [](const compression& c) {
        return c.compress == sha1_best_compression();
    });
    ASSERT_NE(best, all.end());
    EXPECT_TRUE(best->host_can_run && best->pickable) << best->name;
}

#if defined(SHA1DIGEST_X86_64)
TEST(Dispatch, AvxFiveTwelveWhereTheProcessorHasItAndTheSystemSavesItsState) {
    // CPUID's and XGETBV's answers, made up, for processors no emulator here has: what dispatch
    // gives each, as its table says.
    constexpr unsigned int LEAF1 = bit_SSSE3 | bit_SSE4_1 | bit_OSXSAVE | bit_AVX;
    constexpr unsigned int AVX2_BMI = bit_AVX2 | bit_BMI | bit_BMI2;
    constexpr unsigned int AVX512 = AVX2_BMI | bit_AVX512F | bit_AVX512VL;
    constexpr unsigned long long ALL_STATES = 0xe7;  // x87, SSE, AVX, opmask, the ZMM halves
    constexpr unsigned long long AVX_STATES = 0x7;
    const struct {
        const char* processor;
        x86_answers answers;
        const char* given;
    } cases[] = {
        {"Skylake-SP to Cooper Lake", {LEAF1, true, AVX512, ALL_STATES}, "x86_avx512"},
        {"the same, its system saving the AVX state alone",
         {LEAF1, true, AVX512, AVX_STATES},
         "x86_avx2"},
        {"the same, its system saving no ZMM upper halves",
         {LEAF1, true, AVX512, 0x27},
         "x86_avx2"},
        {"Knights Landing: AVX-512F, no AVX-512VL",
         {LEAF1, true, AVX2_BMI | bit_AVX512F, ALL_STATES},
         "x86_avx2"},
        {"Ice Lake and Zen 4 on: the SHA extensions too",
         {LEAF1, true, AVX512 | bit_SHA, ALL_STATES},
         "x86_sha"},
        {"AVX-512 with BMI hidden (a virtual machine's choice)",
         {LEAF1, true, bit_AVX2 | bit_AVX512F | bit_AVX512VL, ALL_STATES},
         "x86_avx"},
        {"AVX-512 and no OSXSAVE: XGETBV not read",
         {LEAF1 & ~static_cast<unsigned int>(bit_OSXSAVE), true, AVX512, 0},
         "x86_ssse3"},
        {"Haswell", {LEAF1, true, AVX2_BMI, AVX_STATES}, "x86_avx2"},
    };
    const auto all = sha1_compressions();
    for (const auto& c : cases) {
        const auto given = std::find_if(all.begin(), all.end(), [&](const compression& listed) {
            return std::string(listed.name) == c.given;
        });
        if (given == all.end()) {
            std::printf("[ SKIPPED  ] %s: this build has no %s\n", c.processor, c.given);
            continue;
        }
        EXPECT_EQ(sha1_compression_for(x86_features(c.answers)), given->compress)
            << c.processor << ": not " << c.given;
    }
}
#endif

#if defined(SHA1DIGEST_AARCH64) || defined(SHA1DIGEST_ARM32)
// The registers of a machine's CPUs, and how many of them dispatch asked for.
struct listed_cpus {
    const std::vector<std::uint64_t>& midr;
    std::size_t asked = 0;
};

bool read_listed(std::size_t cpu, std::uint64_t& midr, void* context) {
    auto& cpus = *static_cast<listed_cpus*>(context);
    ++cpus.asked;
    if (cpu >= cpus.midr.size()) {
        return false;
    }
    midr = cpus.midr[cpu];
    return true;
}

TEST(ArmDispatch, CoreKindsFromEachCoresMainIdRegister) {
    constexpr std::uint64_t A53 = 0x410fd034;  // Raspberry Pi 3: r0p4
    constexpr std::uint64_t A55 = 0x412fd050;
    constexpr std::uint64_t A72 = 0x410fd083;  // Raspberry Pi 4
    constexpr std::uint64_t A76 = 0x414fd0b1;
    constexpr std::uint64_t NEOVERSE_N1 = 0x413fd0c1;
    constexpr std::uint64_t OTHER_A53_PART = 0x510fd034;  // another implementer, the same part
    constexpr std::uint64_t OTHER_A55_PART = 0x510fd050;
    const std::vector<std::uint64_t> server(192, NEOVERSE_N1);
    const std::vector<std::uint64_t> past_the_limit(300, A55);
    const struct {
        std::vector<std::uint64_t> midr;
        bool in_order;
        bool cortex_a55;
        std::size_t asked;  // reads, the one that finds no further CPU included
    } cases[] = {
        {{}, false, false, 1},
        {{A53, A53, A53, A53}, true, false, 5},
        {{A55, A55, A53}, true, false, 4},
        {{A55, A55, A55, A55}, true, true, 5},
        // the first core settles it: no other is read
        {{A72, A72, A72, A72}, false, false, 1},
        {server, false, false, 1},
        // big.LITTLE: the kernel moves heavy work to the big cores
        {{A55, A55, A55, A55, A76, A76}, false, false, 5},
        {{OTHER_A53_PART}, false, false, 1},
        {{OTHER_A55_PART}, false, false, 1},
        {past_the_limit, true, true, 256},
    };
    for (const auto& c : cases) {
        std::string listed;
        for (std::size_t i = 0; i < c.midr.size() && i < 8; ++i) {
            listed += ' ';
            listed += std::to_string(c.midr[i]);
        }
        listed += c.midr.size() > 8 ? " ... (" + std::to_string(c.midr.size()) + ")" : "";
        listed_cpus cpus{c.midr};
        const arm_cores found = classify_cores(read_listed, &cpus);
        EXPECT_EQ(found.in_order_only, c.in_order) << "MIDR_EL1 of each CPU:" << listed;
        EXPECT_EQ(found.cortex_a55_only, c.cortex_a55) << "MIDR_EL1 of each CPU:" << listed;
        EXPECT_EQ(cpus.asked, c.asked) << "MIDR_EL1 of each CPU:" << listed;
    }
}
#endif

}  // namespace

namespace {

TEST(Dispatch, PicksTheCompressionExpectedForThisProcessor) {
    // CI names the compression each processor it runs on should get, real or emulated.
    const char* expected = std::getenv("SHA1DIGEST_EXPECT_COMPRESSION");
    if (expected == nullptr) {
        GTEST_SKIP() << "SHA1DIGEST_EXPECT_COMPRESSION is not set";
    }
    sha1_choose_compression(nullptr);
    compress_function* best = sha1_best_compression();
    std::string picked = "none of the list";
    for (const compression& c : sha1_compressions()) {
        if (c.compress == best) {
            picked = c.name;
        }
    }
    EXPECT_EQ(picked, expected);
}

}  // namespace
