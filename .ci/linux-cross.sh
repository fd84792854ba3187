# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: Linux cross builds, every test under qemu-user, and dispatch under each
# processor digest/compressions.txt names for the target. The reference compression's
# half-gibibyte run is slow there; it runs natively.
# build/$1 from cmake/toolchains/$1.cmake, or from the cmake arguments after it.
cross_build() {
    local tree=$1
    shift
    [ $# -gt 0 ] || set -- -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$tree.cmake"
    cmake -S . -B "build/$tree" "$@" \
        -DCMAKE_BUILD_TYPE=Release -DSHA1DIGEST_WERROR=ON -DSHA1DIGEST_GTEST_SOURCE=/usr/src/googletest
    cmake --build "build/$tree" -j "$(nproc)"
}
# Every test of tree $1 but the large ones, under its emulator, then dispatch under each of the
# table's processors for target $2 (qemu program $3, sysroot /usr/$4).
cross_test() {
    local tree=$1 target=$2 qemu=$3 triple=$4
    ctest --test-dir "build/$tree" -j "$(nproc)" --output-on-failure -LE large \
        -E 'BitCount.*/reference'
    emulated_dispatch "build/$tree" "$target" "$qemu" "/usr/$triple"
}

step "AArch64 cross build, tests under qemu-aarch64"
cross_build aarch64-linux-gnu
cross_test aarch64-linux-gnu aarch64 qemu-aarch64 aarch64-linux-gnu

step "big-endian s390x cross build, tests under qemu-s390x"
cross_build s390x-linux-gnu
cross_test s390x-linux-gnu other qemu-s390x s390x-linux-gnu

step "little-endian POWER (ppc64el) cross build, tests under qemu-ppc64le"
cross_build powerpc64le-linux-gnu
cross_test powerpc64le-linux-gnu other qemu-ppc64le powerpc64le-linux-gnu

step "RISC-V 64 cross build, tests under qemu-riscv64 10: without Zbb, with Zbb"
# Dispatch reads riscv_hwprobe, which Debian 12's qemu-user lacks.
cross_build riscv64-linux-gnu
PATH=$qemu10:$PATH cross_test riscv64-linux-gnu riscv64 qemu-riscv64 riscv64-linux-gnu
# The Zbb compressions' own tests run on the cores with Zbb alone (runnable_here asks the core
# where qemu's kernel does not say): skipped under every other processor of the table.
mapfile -t zbb < <(scripts/compressions.py needing riscv64 zbb)
[ ${#zbb[@]} -gt 0 ] || { echo "compressions.txt has no riscv64 compression that needs Zbb" >&2; exit 1; }
while IFS=$'\t' read -r cpu given; do
    for name in "${zbb[@]}"; do
        outcome=SKIPPED
        [[ " ${zbb[*]} " != *" $given "* ]] || outcome=OK
        grep -q "^\[ *$outcome \] Each/Compression.AgreesWithReferenceOnRandomRunsAtRandomOffsets/$name " \
            "$scratch/emulated-$cpu.log" || {
            echo "$name's tests not $outcome under -cpu $cpu" >&2; exit 1; }
        echo "$name's tests: $outcome under -cpu $cpu"
    done
done < <(scripts/compressions.py emulated riscv64)
runs_zbb_where_reported -L /usr/riscv64-linux-gnu build/riscv64-linux-gnu/app/sha1digest

step "32-bit ARM (armhf) cross build, tests under qemu-arm: without NEON, with NEON, with SHA1"
cross_build arm-linux-gnueabihf
cross_test arm-linux-gnueabihf arm32 qemu-arm arm-linux-gnueabihf
# A file past 2 GiB: 32-bit glibc opens and stats it only with 64-bit file offsets. Sparse,
# and digested with the SHA1 instructions, so that qemu reads it quickly.
truncate -s 2049M "$scratch/past-2GiB"
expected=$(sha1sum "$scratch/past-2GiB" | cut -c1-40 | sed 's/\(.\{8\}\)/\1 /g')
actual=$(QEMU_CPU=max timeout 600 qemu-arm -L /usr/arm-linux-gnueabihf \
    build/arm-linux-gnueabihf/app/sha1digest "$scratch/past-2GiB")
echo "$actual"
[ "$actual" = "$expected" ] || { echo "armhf: a wrong digest of a file past 2 GiB" >&2; exit 1; }
rm "$scratch/past-2GiB"

# A 32-bit system on a 64-bit kernel: uname -m, and so CMAKE_SYSTEM_PROCESSOR in a native build,
# names the kernel's processor; the family built must be the compiler's. Tree $1 by Debian's
# cross compiler for triple $2 with CMAKE_SYSTEM_PROCESSOR $3, its tests under qemu program $4
# and dispatch under the table's processors for target $5.
where_uname_disagrees() {
    local tree=$1 triple=$2 uname=$3 qemu=$4 target=$5
    cross_build "$tree" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$uname" \
        -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++" \
        -DCMAKE_FIND_ROOT_PATH="/usr/$triple" \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=$qemu;-L;/usr/$triple;-E;LD_LIBRARY_PATH=/usr/$triple/lib"
    cross_test "$tree" "$target" "$qemu" "$triple"
}

step "32-bit ARM where uname says aarch64: armhf g++, CMAKE_SYSTEM_PROCESSOR=aarch64"
where_uname_disagrees armhf-on-aarch64 arm-linux-gnueabihf aarch64 qemu-arm arm32

step "32-bit x86 where uname says x86_64: i686 g++, CMAKE_SYSTEM_PROCESSOR=x86_64"
where_uname_disagrees i686-on-x86_64 i686-linux-gnu x86_64 qemu-i386 other
