# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: the release archives and packages built with Zig, and the musl builds.

fetch_zig
step "release archives and packages: scripts/release, and what a user gets from the archives"
make_release
# Each archive: its target, its kind, and its processor family in digest/compressions.txt,
# every compression of which its binary's dispatch list must hold.
releases=(
    "x86_64-linux-musl tar.gz x86_64"
    "aarch64-linux-musl tar.gz aarch64"
    "arm-linux-musleabihf tar.gz arm32"
    "riscv64-linux-musl tar.gz riscv64"
    "s390x-linux-musl tar.gz other"
    "powerpc64le-linux-musl tar.gz other"
    "x86_64-macos tar.gz x86_64"
    "aarch64-macos tar.gz aarch64"
    "x86_64-windows zip x86_64"
    "aarch64-windows zip aarch64"
)
expected_names="SHA256SUMS"
for release in "${releases[@]}"; do
    read -r target kind _ <<<"$release"
    expected_names+=" sha1digest-$version-$target.$kind"
done
for arch in "${deb_architectures[@]}"; do
    expected_names+=" sha1digest_${version}_$arch.deb"
done
for arch in "${rpm_architectures[@]}"; do
    expected_names+=" sha1digest-$version-1.$arch.rpm"
done
for arch in "${pacman_architectures[@]}"; do
    expected_names+=" sha1digest-$pacman_version-1-$arch.pkg.tar.zst"
done
names=$(cd "$dist" && ls | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "$(tr ' ' '\n' <<<"$expected_names" | LC_ALL=C sort | tr '\n' ' ')" ] || {
    echo "scripts/release wrote: $names" >&2; exit 1; }
for release in "${releases[@]}"; do
    read -r target kind family <<<"$release"
    top=sha1digest-$version-$target
    binary=sha1digest
    [ "$kind" = tar.gz ] || binary=sha1digest.exe
    echo "-- $top.$kind"
    if [ "$kind" = tar.gz ]; then
        tar -tvzf "$dist/$top.$kind"
        listing=$(tar -tzf "$dist/$top.$kind" | tr '\n' ' ')
        owners=$(tar --numeric-owner -tvzf "$dist/$top.$kind" | awk '{print $2}' | sort -u)
        [ "$owners" = 0/0 ] || { echo "$top: owners $owners" >&2; exit 1; }
        tar -xzf "$dist/$top.$kind" -C "$scratch"
    else
        unzip -l "$dist/$top.$kind"
        listing=$(unzip -Z1 "$dist/$top.$kind" | tr '\n' ' ')
        unzip -q "$dist/$top.$kind" -d "$scratch"
    fi
    expected=$(printf '%s\n' "$top/" "$top/LICENSE" "$top/README.md" "$top/$binary" \
        "$top/sha1digest.1" | LC_ALL=C sort | tr '\n' ' ')
    [ "$listing" = "$expected" ] || { echo "$top holds: $listing" >&2; exit 1; }
    file -b "$scratch/$top/$binary"
    # A compression's name is in the constant data, zero-terminated, only when its entry is in
    # the list (a mangled function name never ends at the name).
    mapfile -t listed < <(scripts/compressions.py names "$family")
    for name in "${listed[@]}"; do
        LC_ALL=C grep -qaP "$name\\x00" "$scratch/$top/$binary" || {
            echo "$top: no $name in the dispatch list" >&2; exit 1; }
    done
    echo "the dispatch list holds ${listed[*]}"
done
# Each binary a user would run, on the file abc: it must print abc's line (prints_abc_line).
# The static x86-64 one in an empty root: a folder holding nothing but the binary and the file.
empty_root=$scratch/empty-root
mkdir "$empty_root"
cp "$scratch/sha1digest-$version-x86_64-linux-musl/sha1digest" "$scratch/abc" "$empty_root/"
prints_abc_line "chroot empty-root /sha1digest /abc    (the root holds: $(ls "$empty_root" |
    tr '\n' ' '))" timeout 60 chroot "$empty_root" /sha1digest /abc
prints_abc_line "qemu-aarch64 sha1digest abc    (no sysroot)" timeout 60 qemu-aarch64 \
    "$scratch/sha1digest-$version-aarch64-linux-musl/sha1digest" "$scratch/abc"
# Every Raspberry Pi: the ARM1176 (ARMv6, no NEON), a core without NEON, one with NEON, and
# one with the SHA1 instructions too.
for cpu in arm1176 cortex-r5f cortex-a7 max; do
    prints_abc_line "qemu-arm -cpu $cpu sha1digest abc    (no sysroot)" timeout 60 qemu-arm \
        -cpu "$cpu" "$scratch/sha1digest-$version-arm-linux-musleabihf/sha1digest" "$scratch/abc"
done
# RISC-V 64: a core without Zbb and one with it, under a qemu with riscv_hwprobe: the Zbb code
# must run on the second alone (qemu's log of the code it ran, by its rotations).
runs_zbb_where_reported "$scratch/sha1digest-$version-riscv64-linux-musl/sha1digest"
for target in s390x:s390x powerpc64le:ppc64le; do
    prints_abc_line "qemu-${target##*:} sha1digest abc    (no sysroot)" timeout 60 \
        "qemu-${target##*:}" "$scratch/sha1digest-$version-${target%%:*}-linux-musl/sha1digest" \
        "$scratch/abc"
done
prints_abc_line "wine sha1digest.exe abc" timeout 120 wine \
    "$scratch/sha1digest-$version-x86_64-windows/sha1digest.exe" "$scratch/abc"
declare -A macho_headers
for release in x86_64-macos:X86_64 aarch64-macos:ARM64; do
    target=${release%%:*}
    macho_headers[$target]=$(llvm-objdump --macho --private-headers \
        "$scratch/sha1digest-$version-$target/sha1digest")
    grep -A1 cputype <<<"${macho_headers[$target]}"
    awk '/cputype/ {getline; print $2}' <<<"${macho_headers[$target]}" |
        grep -qx "${release##*:}" || { echo "$target: not for ${release##*:}" >&2; exit 1; }
done
# Apple silicon kills an unsigned binary at start: the ad-hoc signature of Zig's linker must be
# there.
grep -A3 LC_CODE_SIGNATURE <<<"${macho_headers[aarch64-macos]}" || {
    echo "aarch64-macos: no code signature" >&2; exit 1; }
# DLLs every Windows has, and no C++ or compiler runtime or winpthread DLL.
for target in x86_64-windows aarch64-windows; do
    carries_manifest "$scratch/sha1digest-$version-$target/sha1digest.exe"
    dlls=$(llvm-objdump -p "$scratch/sha1digest-$version-$target/sha1digest.exe" |
        awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
    echo "$target needs: $dlls"
    for dll in $dlls; do
        case ${dll,,} in
            kernel32.dll | msvcrt.dll | ntdll.dll | advapi32.dll | ucrtbase.dll | api-ms-win-*) ;;
            *) echo "$target needs $dll, which not every Windows has" >&2; exit 1 ;;
        esac
    done
done

step "the release again, from a clone at another path: the same bytes"
git clone -q "$PWD" "$scratch/elsewhere"
"$scratch/elsewhere/scripts/release" "$scratch/dist-elsewhere" >/dev/null
cat "$scratch/dist-elsewhere/SHA256SUMS"
diff "$dist/SHA256SUMS" "$scratch/dist-elsewhere/SHA256SUMS" || {
    echo "the release differs when built from $scratch/elsewhere" >&2; exit 1; }
echo "the same SHA256SUMS from $PWD and from $scratch/elsewhere"

# Builds the command and every test for musl `target` and runs them, the large ones excepted,
# then dispatch under each of the table's processors for `family` (qemu program `qemu`; a
# static binary needs no sysroot). Further arguments go to cmake, then ctest takes `exclude`.
musl_test() {
    local target=$1 family=$2 qemu=$3 exclude=$4
    shift 4
    # Stripped at link, as the release binaries are: Zig then links the C library it built for
    # the release step, where an unstripped link would have it build the library again.
    LDFLAGS=-s scripts/zig-configure "$target" "build/zig-$target" \
        -DSHA1DIGEST_GTEST_SOURCE=/usr/src/googletest "$@"
    # Zig's C library and C++ runtime sources warn as they are built: the log is shown only
    # when the build fails.
    cmake --build "build/zig-$target" -j "$(nproc)" >"$scratch/zig-build.log" 2>&1 || {
        tail -n 60 "$scratch/zig-build.log"; exit 1; }
    file -b "build/zig-$target/app/sha1digest"
    ctest --test-dir "build/zig-$target" -j "$(nproc)" --output-on-failure -LE large \
        ${exclude:+-E "$exclude"}
    emulated_dispatch "build/zig-$target" "$family" "$qemu"
}

step "musl Linux, built with Zig: every test but the large ones, x86-64 natively, AArch64 under qemu"
musl_test x86_64-linux-musl x86_64 qemu-x86_64 ''
musl_test aarch64-linux-musl aarch64 qemu-aarch64 'BitCount.*/reference' \
    -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64

