# 32-bit ARM (armhf) Linux with Debian's cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(sha1digest_triple arm-linux-gnueabihf)
set(sha1digest_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
