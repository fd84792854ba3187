// Throughput of every compression this processor can run, called directly, and of the engine
// as the command drives it (the compression dispatch picks).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "sha1.hpp"

namespace {

// Times a compression through its pointer, without the engine's reset, buffering or padding. The
// size should be a multiple of SHA1_BLOCK_SIZE, because the division drops a partial block that
// the byte count would still include.
void compress_run(benchmark::State& state, compress_function* compress) {
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(state.range(0)), 0x5a);
    std::uint32_t chain[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the library's loop idiom
    for (auto _ : state) {
        compress(chain, blocks.data(), blocks.size() / SHA1_BLOCK_SIZE);
        // Makes the compiler treat the chain as used, so the work is not removed.
        benchmark::DoNotOptimize(chain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Hashes a complete message per iteration, final padding included. That weighs most on small
// sizes: a 64-byte message needs a second block for its padding, so about half the compression
// there goes on bytes the throughput does not count.
void engine_message(benchmark::State& state) {
    std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5a);
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the library's loop idiom
    for (auto _ : state) {
        sha1_reset();
        sha1_absorb(message.data(), static_cast<std::uint32_t>(message.size()));
        sha1_finish(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The command's read loop on data in memory: 16 KiB absorbed at a time, and with
// `read_clock` the monotonic clock read after each, as the progress line does at a terminal.
// Run beside each other (--benchmark_enable_random_interleaving) the two show what the clock
// costs at full speed.
void read_loop(benchmark::State& state, bool read_clock) {
    constexpr std::size_t CHUNK = 16384;
    std::vector<std::uint8_t> chunk(CHUNK, 0x5a);
    std::int64_t ticks = 0;
    sha1_reset();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the library's loop idiom
    for (auto _ : state) {
        sha1_absorb(chunk.data(), static_cast<std::uint32_t>(CHUNK));
        if (read_clock) {
            ticks += std::chrono::steady_clock::now().time_since_epoch().count();
        }
        benchmark::DoNotOptimize(ticks);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(CHUNK));
}

}  // namespace

int main(int argc, char** argv) {
    for (const compression& c : sha1_compressions()) {
        if (!c.host_can_run) {
            continue;
        }
        benchmark::RegisterBenchmark((std::string("compress/") + c.name).c_str(), compress_run,
                                     c.compress)
            ->Arg(64)
            ->Arg(16384)
            ->Arg(1 << 20);
    }
    benchmark::RegisterBenchmark("engine/dispatched", engine_message)
        ->Arg(64)
        ->Arg(16384)
        ->Arg(1 << 20);
    benchmark::RegisterBenchmark("read_loop/no_clock", read_loop, false);
    benchmark::RegisterBenchmark("read_loop/clock_each_read", read_loop, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
