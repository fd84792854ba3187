# What Debian's Linux cross compilers share; each toolchain file sets its processor,
# sha1digest_triple and sha1digest_qemu, then includes this. Tests run under qemu-user, which
# finds the target's shared libraries under the cross compiler's root: its loader first, then,
# through LD_LIBRARY_PATH, its libraries, ahead of the host's cache. Where the host also has the
# target's libc6 (multiarch, as a package build needs), the cache names that one, and a loader
# of one build with a C library of another aborts.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${sha1digest_triple}-gcc)
set(CMAKE_CXX_COMPILER ${sha1digest_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${sha1digest_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${sha1digest_qemu} -L /usr/${sha1digest_triple}
    -E LD_LIBRARY_PATH=/usr/${sha1digest_triple}/lib)
