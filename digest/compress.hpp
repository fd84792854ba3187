// The shape of every block compression behind the engine: it adds the compression of
// `block_count` consecutive 64-byte blocks, starting at any byte address, into the five
// chaining words, and may rewrite the blocks it was given. compressions.txt lists them.
#pragma once

#include <cstddef>
#include <cstdint>

using compress_function = void(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count);

// Every compression of this build, compress_NAME for each NAME of compressions.txt built for
// its target. `compress_reference` is plain C++ as the compression is defined, in every build:
// the one every other compression is held to.
#include "compression_declarations.inc"
