// Throughput of every compression this processor can run, called directly, and of the engine
// as the command drives it (the compression dispatch picks).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compress.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    for (const compression& c : sha1_compressions()) {
        // Calling one the processor lacks instructions for would end the whole program.
        if (!c.host_can_run) {
            continue;
        }
        benchmark::RegisterBenchmark((std::string("compress/") + c.name).c_str(), compress_run,
                                     c.compress)
            ->Arg(64)
            ->Arg(16384)
            ->Arg(1 << 20);
    }
    // No compression is chosen beforehand, so this measures the engine's own pick.
    benchmark::RegisterBenchmark("engine/dispatched", engine_message)
        ->Arg(64)
        ->Arg(16384)
        ->Arg(1 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
