# AArch64 Linux with Debian's cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(sha1digest_triple aarch64-linux-gnu)
set(sha1digest_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
