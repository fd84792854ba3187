// x86-64 without SHA extensions: the schedule four words at a time with SSSE3, one block ahead
// of the scalar rounds. Built with -mssse3; only run where CPUID reports SSSE3.
#include "compress.hpp"
#include "ops_x86_128.hpp"
#include "vector_schedule.hpp"

namespace {

struct ops_ssse3 : ops_128 {
    template <int N>
    static vector rotl(vector v) {
        // Two-operand SSE shifts a copy: the copy first, then the shift of the original, which
        // need not wait for it, then the copy's. Both compilers shift the copy right after
        // making it, and a core that issues vector operations in order (Silvermont) waits.
        vector right;
        if constexpr (N == 1) {
            __asm__(
                "movdqa %[v], %[right]\n\t"
                "paddd %[v], %[v]\n\t"
                "psrld $31, %[right]\n\t"
                "por %[right], %[v]"
                : [v] "+x"(v), [right] "=&x"(right));
        } else {
            __asm__(
                "movdqa %[v], %[right]\n\t"
                "pslld %[left], %[v]\n\t"
                "psrld %[shift], %[right]\n\t"
                "por %[right], %[v]"
                : [v] "+x"(v), [right] "=&x"(right)
                : [left] "i"(N), [shift] "i"(32 - N));
        }
        return v;
    }
};

}  // namespace

void compress_x86_ssse3(std::uint32_t* chain, std::uint8_t* blocks, std::size_t block_count) {
    compress_pipelined<ops_ssse3>(chain, blocks, block_count);
}
