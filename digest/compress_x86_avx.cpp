// x86-64 with AVX and without AVX2 (Sandy Bridge, Ivy Bridge, AMD's Bulldozer family and
// Jaguar): the SSSE3 compression's schedule in VEX form, whose three operands need none of the
// register copies that two-operand SSE makes, and whose loads may be unaligned operands. Built
// with -mavx; only run where CPUID reports AVX and the operating system saves its registers.
#include "compress.hpp"
#include "ops_x86_128.hpp"
#include "schedule_vector.hpp"

void compress_x86_avx(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_128>(chain, blocks, block_count);
}
