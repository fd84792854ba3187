#include <csetjmp>
#include <csignal>

#include "support.hpp"

namespace {

#if defined(__riscv) && defined(__linux__)
#include "compression_features.inc"

sigjmp_buf illegal_instruction;

void on_illegal_instruction(int /*signal*/) {
    siglongjmp(illegal_instruction, 1);
}

// Runs one Zbb instruction, rori a0, a0, 1, as its encoding: the file is built for rv64gc, whose
// assembler takes no Zbb mnemonic. A core without Zbb raises SIGILL.
bool zbb_runs() {
    struct sigaction ours {};
    struct sigaction theirs {};
    ours.sa_handler = on_illegal_instruction;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGILL, &ours, &theirs) != 0) {
        return false;
    }
    bool runs = false;
    if (sigsetjmp(illegal_instruction, 1) == 0) {
        __asm__ volatile(".word 0x60155513" : : : "a0");
        runs = true;
    }
    (void)sigaction(SIGILL, &theirs, nullptr);
    return runs;
}
#endif

}  // namespace

bool runnable_here(const compression& c) {
#if defined(__riscv) && defined(__linux__)
    // Where the kernel (or an emulator without riscv_hwprobe) says nothing, the core is asked.
    if (!c.host_can_run && c.needs == feature::ZBB) {
        static const bool runs = zbb_runs();
        return runs;
    }
#endif
    return c.host_can_run;
}
