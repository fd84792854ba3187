# RISC-V 64 (rv64gc) Linux with Debian's cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(sha1digest_triple riscv64-linux-gnu)
set(sha1digest_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
