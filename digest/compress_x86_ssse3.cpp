// x86-64 without SHA extensions: the schedule four words at a time with SSSE3, one block ahead
// of the scalar rounds. Built with -mssse3; only run where CPUID reports SSSE3.
#include "compress.hpp"
#include "ops_x86_128.hpp"
#include "schedule_vector.hpp"

void compress_x86_ssse3(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_128>(chain, blocks, block_count);
}
