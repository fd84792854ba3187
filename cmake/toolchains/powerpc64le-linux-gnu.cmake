# Little-endian 64-bit POWER Linux (ppc64el: POWER8 and later) with Debian's cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(sha1digest_triple powerpc64le-linux-gnu)
set(sha1digest_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
