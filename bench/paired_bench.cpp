// One compression against OpenSSL's SHA-1 in one process: short slices of each, taken in turn
// over the same 16 KiB buffer, so that a neighbour's load on a shared host slows both alike and
// the ratio holds still. OpenSSL picks its code path when it starts, from OPENSSL_ia32cap: one
// process measures one pairing.
//
//   paired_bench COMPRESSION [RUNS [SECONDS]]     (default 5 runs of 2 s)
//
// Prints each run's throughputs, cycles per 64-byte block and ratio, then the median ratio and
// the spread of the runs. The clock is measured in the same run, before and after each one.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "sha1.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t BUFFER_SIZE = 16384;
constexpr std::size_t CALLS_PER_SLICE = 64;  // 1 MiB a slice

struct pair_totals {
    double ours_seconds = 0;
    double openssl_seconds = 0;
    std::size_t slices = 0;
};

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

pair_totals run_pairs(compress_function* compress, EVP_MD_CTX* context, double seconds) {
    std::vector<std::uint8_t> buffer(BUFFER_SIZE, 0x5a);
    std::uint32_t chain[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    pair_totals totals;
    const clock_type::time_point end =
        clock_type::now() +
        std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    while (clock_type::now() < end) {
        // Which side goes first alternates too, so neither always follows the other's cache
        // and frequency state.
        for (int side = 0; side < 2; ++side) {
            const bool ours = (side == 0) == (totals.slices % 2 == 0);
            const clock_type::time_point start = clock_type::now();
            for (std::size_t call = 0; call < CALLS_PER_SLICE; ++call) {
                if (ours) {
                    compress(chain, buffer.data(), BUFFER_SIZE / SHA1_BLOCK_SIZE);
                } else if (EVP_DigestUpdate(context, buffer.data(), BUFFER_SIZE) != 1) {
                    (void)std::fputs("paired_bench: EVP_DigestUpdate failed\n", stderr);
                    std::exit(1);
                }
            }
            (ours ? totals.ours_seconds : totals.openssl_seconds) += seconds_since(start);
        }
        ++totals.slices;
    }
    return totals;
}

// The core's clock in Hz, from a chain of dependent adds: one a cycle on every x86-64 core, so
// the figure holds whatever the turbo or power state. 0 where there is no such chain here.
double clock_hz() {
#if defined(__x86_64__)
    constexpr long ITERATIONS = 200000;  // of 100 adds: 20 million cycles, under 10 ms
    std::uint64_t x = 0;
    const clock_type::time_point start = clock_type::now();
    for (long i = 0; i < ITERATIONS; ++i) {
        __asm__ volatile(".rept 100\n\tadd $1, %0\n\t.endr" : "+r"(x));
    }
    return 100.0 * ITERATIONS / seconds_since(start);
#else
    return 0;
#endif
}

double median_clock_hz() {
    std::array<double, 5> clocks{};
    for (double& clock : clocks) {
        clock = clock_hz();
    }
    std::sort(clocks.begin(), clocks.end());
    return clocks[clocks.size() / 2];
}

// Checks that the compression gives the right digest before it is timed: the digest of one
// 64-byte block of 0x5a bytes, padded, taken both ways.
bool agrees_with_openssl(compress_function* compress) {
    std::uint8_t message[64];
    std::memset(message, 0x5a, sizeof message);
    std::uint8_t expected[SHA1_DIGEST_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(message, sizeof message, expected, &size, EVP_sha1(), nullptr) != 1) {
        return false;
    }
    sha1_choose_compression(compress);
    std::uint8_t copy[64];
    std::memcpy(copy, message, sizeof copy);
    sha1_reset();
    sha1_absorb(copy, sizeof copy);
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_finish(digest);
    sha1_choose_compression(nullptr);
    return std::memcmp(digest, expected, sizeof digest) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        (void)std::fputs("usage: paired_bench COMPRESSION [RUNS [SECONDS]]\n", stderr);
        return 2;
    }
    const std::string name = argv[1];
    const long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
    const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 2.0;
    if (runs < 1 || !(seconds > 0)) {
        (void)std::fputs("paired_bench: RUNS and SECONDS must be positive\n", stderr);
        return 2;
    }
    const compression* chosen = nullptr;
    for (const compression& c : sha1_compressions()) {
        if (name == c.name) {
            chosen = &c;
        }
    }
    if (chosen == nullptr || !chosen->host_can_run) {
        (void)std::fprintf(stderr, "paired_bench: no compression %s runs here\n", name.c_str());
        return 1;
    }
    if (!agrees_with_openssl(chosen->compress)) {
        (void)std::fprintf(stderr, "paired_bench: %s disagrees with OpenSSL\n", name.c_str());
        return 1;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1) {
        (void)std::fputs("paired_bench: OpenSSL's SHA-1 cannot start\n", stderr);
        return 1;
    }
    std::vector<double> ratios;
    for (long run = 0; run < runs; ++run) {
        const double clock_before = median_clock_hz();
        const pair_totals t = run_pairs(chosen->compress, context, seconds);
        const double clock = (clock_before + median_clock_hz()) / 2;
        const double bytes = static_cast<double>(t.slices * CALLS_PER_SLICE * BUFFER_SIZE);
        const double blocks = bytes / SHA1_BLOCK_SIZE;
        const double ratio = t.openssl_seconds / t.ours_seconds;
        ratios.push_back(ratio);
        std::printf(
            "run %ld: %s %.3f GB/s %.0f cycles/block, OpenSSL %.3f GB/s %.0f cycles/block, "
            "ratio %.3f, clock %.2f GHz\n",
            run + 1, name.c_str(), bytes / t.ours_seconds / 1e9, clock * t.ours_seconds / blocks,
            bytes / t.openssl_seconds / 1e9, clock * t.openssl_seconds / blocks, ratio,
            clock / 1e9);
    }
    EVP_MD_CTX_free(context);
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("median %.3f min %.3f max %.3f\n", median, ratios.front(), ratios.back());
    return 0;
}
