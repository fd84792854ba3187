# s390x Linux (big-endian) with Debian's cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(sha1digest_triple s390x-linux-gnu)
set(sha1digest_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
