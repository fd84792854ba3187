# Hardening as Debian builds its packages, each flag only where the toolchain takes it, so that
# cross builds still build. Link `sha1digest_hardening` into the project's own targets.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

add_library(sha1digest_hardening INTERFACE)

if(SHA1DIGEST_HARDEN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # glibc's checked string and stdio functions; they need optimisation to see buffer sizes.
    if(NOT WIN32)
        target_compile_options(sha1digest_hardening INTERFACE
            $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    endif()
    # Clang takes a flag its target has no use for with only a warning ("argument unused"), on
    # every compile: ask with warnings as errors, so that such a flag is left out.
    set(CMAKE_REQUIRED_FLAGS -Werror)
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "SHA1DIGEST_HAS${flag}" var)
        check_cxx_compiler_flag(${flag} ${var})
        if(${var})
            target_compile_options(sha1digest_hardening INTERFACE ${flag})
        endif()
    endforeach()
    unset(CMAKE_REQUIRED_FLAGS)
    # MinGW's stack protector lives in libssp, which the driver adds only when linking with it.
    if(SHA1DIGEST_HAS_fstack_protector_strong)
        target_link_options(sha1digest_hardening INTERFACE -fstack-protector-strong)
    endif()
    foreach(flag "LINKER:-z,relro,-z,now" "LINKER:-z,noexecstack")
        string(MAKE_C_IDENTIFIER "SHA1DIGEST_HAS_${flag}" var)
        check_linker_flag(CXX "${flag}" ${var})
        if(${var})
            target_link_options(sha1digest_hardening INTERFACE "${flag}")
        endif()
    endforeach()
    check_pie_supported(OUTPUT_VARIABLE pie_message LANGUAGES CXX)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED)
        set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    endif()
endif()
