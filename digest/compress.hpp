// The block compressions behind the engine. Every one has the same shape: it adds the
// compression of `block_count` consecutive 64-byte blocks, starting at any byte address, into
// the five chaining words. A compression may rewrite the blocks it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

using compress_function = void(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count);

// The reference: plain C++, any host, any byte order.
compress_function compress_portable;

struct compression {
    const char* name;
    compress_function* compress;
    bool host_can_run;
};

// Every compression built into this binary, in the order dispatch prefers them for this
// processor, each marked with whether the processor can run it. Two always run: `scalar`, the
// fast plain C++ one, and `portable`, the reference, last, which dispatch never picks while
// `scalar` is there.
std::span<const compression> sha1_compressions();

// The first compression of sha1_compressions() that this processor can run, decided once; or
// the one last given to sha1_choose_compression.
compress_function* sha1_best_compression();

// Makes the engine use `compress` (nullptr: the processor's best again). For tests and
// benchmarks, which exercise every compression on one machine.
void sha1_choose_compression(compress_function* compress);
