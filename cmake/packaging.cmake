# The Debian package: the command and its manual page as `cmake --install` lays them out, plus
# what Debian policy asks of a package (a compressed manual page, a machine-readable copyright
# file, a changelog), added in the staging tree by deb_docs.cmake so that a plain install stays
# as it is. The package is bit-identical for one SOURCE_DATE_EPOCH.
set(SHA1DIGEST_MAINTAINER "sha1digest developers <sha1digest-dev@sha1digest.invalid>"
    CACHE STRING "The Maintainer field of the Debian package: a packager sets an address of theirs")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sha1digest)
set(CPACK_PACKAGE_VERSION ${SHA1DIGEST_VERSION})
set(CPACK_PACKAGE_VENDOR "the sha1digest developers")
# The summary line, then the body: lines within 80 columns, as they stand.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the SHA-1 digest of a file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[sha1digest reads one file and prints its SHA-1 digest as five groups of
eight hexadecimal digits. It uses the processor's SHA instructions where
there are any, and reports every failure, a file changed while it was read
among them, on standard error and in its exit status.
.
SHA-1 suits checks against accidental damage, not protection against an
attacker who can choose the file.]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SHA1DIGEST_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A build that strips at link (the release archives') may say so with -DCPACK_STRIP_FILES=OFF.
if(NOT DEFINED CPACK_STRIP_FILES)
    set(CPACK_STRIP_FILES ON)
endif()
# A cross build's package is for its target, where CPack would name the host's architecture.
# Debian's cross compilers tell CMake their triplet; a build for another C library (Zig's musl)
# is given the architecture with -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE. Without either, cpack
# stops (deb_docs.cmake) rather than label the package for the host.
if(CMAKE_CROSSCOMPILING AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    find_program(SHA1DIGEST_DPKG_ARCHITECTURE dpkg-architecture)
    if(CMAKE_LIBRARY_ARCHITECTURE AND SHA1DIGEST_DPKG_ARCHITECTURE)
        # It warns that the triplet is not the host compiler's, which is the point.
        execute_process(COMMAND ${SHA1DIGEST_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE}
            -qDEB_HOST_ARCH OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(CPACK_SHA1DIGEST_ARCHITECTURE_UNKNOWN TRUE)
    endif()
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_docs.cmake)
# Read by deb_docs.cmake, which CPack runs with its own variables only.
set(CPACK_SHA1DIGEST_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_SHA1DIGEST_MAN_DIR ${CMAKE_INSTALL_MANDIR})
include(CPack)
