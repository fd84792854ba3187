// The block compressions behind the engine. Every one has the same shape: it adds the
// compression of `block_count` consecutive 64-byte blocks, starting at any byte address, into
// the five chaining words. A compression may rewrite the blocks it was given.
#pragma once

#include <cstddef>
#include <cstdint>

using compress_function = void(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count);

// The reference: plain C++, any host, any byte order.
compress_function compress_portable;

struct compression {
    const char* name;
    compress_function* compress;
    bool host_can_run;
};
