// The fast compression for processors with no SHA or vector instructions it can use: plain
// C++ for the baseline processor, the rounds unrolled, the schedule a ring of sixteen words.
#include "compress.hpp"
#include "ring_schedule.hpp"

void compress_scalar(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_with_ring_schedule<false>(chain, blocks, block_count);
}
