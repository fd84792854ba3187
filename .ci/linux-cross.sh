# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: Linux cross builds, their tests under qemu-user.
# Cross builds: the engine and command tests under qemu-user. The portable compression's
# half-gibibyte run is slow there; it runs where the portable compression is all there is.
# build/TRIPLE from cmake/toolchains/TRIPLE.cmake.
cross_build() {
    cmake -S . -B "build/$1" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$1.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DSHA1DIGEST_WERROR=ON -DSHA1DIGEST_GTEST_SOURCE=/usr/src/googletest
    cmake --build "build/$1" -j "$(nproc)"
}
cross_test() {
    local triple=$1 expect=$2 exclude=$3
    cross_build "$triple"
    SHA1DIGEST_EXPECT_COMPRESSION=$expect ctest --test-dir "build/$triple" -j "$(nproc)" \
        --output-on-failure -LE large ${exclude:+-E "$exclude"}
}

step "AArch64 cross build, tests under qemu-aarch64"
cross_test aarch64-linux-gnu arm_sha1 'BitCount.*/portable'

step "big-endian s390x cross build, tests under qemu-s390x"
cross_test s390x-linux-gnu scalar ''

step "little-endian POWER (ppc64el) cross build, tests under qemu-ppc64le"
cross_test powerpc64le-linux-gnu scalar 'BitCount.*/portable'

# One tree, its tests run under several processors at once (qemu takes its processor from
# QEMU_CPU), each given as NAME:COMPRESSION, the compression dispatch must pick there.
tests_under_cpus() {
    local tree=$1 runs=() cpu run
    shift
    for cpu in "$@"; do
        QEMU_CPU=${cpu%%:*} SHA1DIGEST_EXPECT_COMPRESSION=${cpu##*:} ctest \
            --test-dir "$tree" -j 3 --output-on-failure -LE large \
            -E 'BitCount.*/portable' >"$scratch/cpu-${cpu%%:*}.log" 2>&1 &
        runs+=("$!:${cpu%%:*}")
    done
    for run in "${runs[@]}"; do
        if wait "${run%%:*}"; then
            echo "-- QEMU_CPU=${run##*:}: $(grep 'tests passed' "$scratch/cpu-${run##*:}.log")"
        else
            tail -n 80 "$scratch/cpu-${run##*:}.log"
            echo "$tree: tests failed under QEMU_CPU=${run##*:}" >&2
            exit 1
        fi
    done
}


step "RISC-V 64 cross build, tests under qemu-riscv64 10: without Zbb, with Zbb"
# Dispatch reads riscv_hwprobe, so the core with Zbb gets riscv_zbb and the other scalar; the
# Zbb compression's own tests run on the first alone (runnable_here).
cross_build riscv64-linux-gnu
fetch_qemu10
PATH=$qemu10:$PATH tests_under_cpus build/riscv64-linux-gnu "rv64,zbb=false:scalar" "rv64:riscv_zbb"
for cpu in "rv64,zbb=false:Skipped" "rv64:Passed"; do
    grep -q "AgreesWithPortableOnRandomRunsAtRandomOffsets/riscv_zbb .*${cpu##*:}" \
        "$scratch/cpu-${cpu%%:*}.log" || {
        echo "riscv_zbb not ${cpu##*:} under QEMU_CPU=${cpu%%:*}" >&2; exit 1; }
    echo "riscv_zbb's tests: ${cpu##*:} under QEMU_CPU=${cpu%%:*}"
done
runs_zbb_where_reported -L /usr/riscv64-linux-gnu build/riscv64-linux-gnu/app/sha1digest

step "32-bit ARM (armhf) cross build, tests under qemu-arm: without NEON, with NEON, with SHA1"
# One tree, run under three processors at once: qemu-arm takes its processor from QEMU_CPU.
# cortex-r5f has no NEON (scalar), cortex-a7 NEON without the SHA1 instructions (arm_neon),
# max both (arm_sha1).
cross_build arm-linux-gnueabihf
tests_under_cpus build/arm-linux-gnueabihf cortex-r5f:scalar cortex-a7:arm_neon max:arm_sha1
# A file past 2 GiB: 32-bit glibc opens and stats it only with 64-bit file offsets. Sparse,
# and digested with the SHA1 instructions, so that qemu reads it quickly.
truncate -s 2049M "$scratch/past-2GiB"
expected=$(sha1sum "$scratch/past-2GiB" | cut -c1-40 | sed 's/\(.\{8\}\)/\1 /g')
actual=$(QEMU_CPU=max timeout 600 qemu-arm -L /usr/arm-linux-gnueabihf \
    build/arm-linux-gnueabihf/app/sha1digest "$scratch/past-2GiB")
echo "$actual"
[ "$actual" = "$expected" ] || { echo "armhf: a wrong digest of a file past 2 GiB" >&2; exit 1; }
rm "$scratch/past-2GiB"

