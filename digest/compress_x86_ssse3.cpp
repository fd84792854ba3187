// x86-64 without SHA extensions: the schedule four words at a time with SSSE3, scalar rounds.
// Built with -mssse3; only run where CPUID reports SSSE3.
#include "compress.hpp"
#include "schedule_rounds_x86.hpp"

void compress_x86_ssse3(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    for (std::size_t i = 0; i < block_count; ++i) {
        compress_one_block(chain, blocks + 64 * i);
    }
}
