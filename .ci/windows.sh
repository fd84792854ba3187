# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: the Windows build, its tests under Wine.
step "Windows: MinGW-w64 build; engine tests and the command tests under Wine"
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A new prefix prints its own set-up messages: make it before any test reads standard error.
timeout 300 wine wineboot --init >"$WINEPREFIX.log" 2>&1
cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=Release -DSHA1DIGEST_WERROR=ON -DSHA1DIGEST_GTEST_SOURCE=/usr/src/googletest
cmake --build build/mingw -j "$(nproc)"
carries_manifest build/mingw/app/sha1digest.exe
ctest --test-dir build/mingw -j "$(nproc)" --output-on-failure -E 'BitCount.*/reference'
# The host's command tests, pointed at the Windows program. Wine reads the command line in the
# locale's encoding: UTF-8, so that names outside any ANSI code page reach the program whole.
LC_ALL=C.UTF-8 SHA1DIGEST_COMMAND=$PWD/build/mingw/app/sha1digest.exe SHA1DIGEST_LAUNCHER=wine \
    timeout 900 "$(native_tests)/command_test" --gtest_brief=1

