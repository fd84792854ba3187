# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: the Debian packages, each installed in a root of its own architecture, and
# the README's set-up on a bare Debian 12.
make_release  # the packages checked below are the release's
step "release build: hardening, install layout, manual page, Debian package"
cmake --workflow --preset package
scripts/check-hardening build/release
# The command needs the C library alone (no C++ runtime, no libm) to start fast.
needed=$(objdump -p build/release/app/sha1digest | awk '$1 == "NEEDED" {print $2}' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || { echo "the command needs: $needed" >&2; exit 1; }
cmake --install build/release --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./bin/sha1digest ./share/man/man1/sha1digest.1 " ] || {
    echo "cmake --install put: $installed" >&2; exit 1; }
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l build/release/doc/sha1digest.1 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man --warnings: $warnings" >&2; exit 1; }
package=$(ls build/release/sha1digest_*.deb)
dpkg-deb -I "$package"
dpkg-deb -c "$package"
echo "\$ lintian --pedantic $(basename "$package")"
lintian --pedantic --fail-on error,warning "$package"
echo "lintian: no error, no warning"
dpkg-deb -x "$package" "$scratch/unpacked"
[ "$("$scratch/unpacked/usr/bin/sha1digest" "$scratch/abc")" = "$abc_line" ] || {
    echo "the packaged command printed a wrong digest" >&2; exit 1; }
echo "the unpacked command digests a file correctly"

# Makes a minimal Debian root of architecture $1 from suite $2 in the new folder $3, mounting
# /proc, /dev and /dev/pts in it; prints how long it took. The caller lists the folder in
# `roots` first, for cleanup to unmount and remove (a job in the background cannot). A root of
# another architecture runs through qemu-user-static, registered with binfmt_misc.
make_root() {
    local arch=$1 suite=$2 root=$3 started=$SECONDS log=$scratch/debootstrap-$1.log
    chmod 755 "$root"  # apt's download user must be able to reach the root's cache
    if ! timeout 1200 debootstrap --arch="$arch" --variant=minbase "$suite" "$root" \
        >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "debootstrap could not make a $suite $arch root from its default mirror" >&2
        return 1
    fi
    echo "$suite $arch root: $((SECONDS - started)) s, $(du -sm "$root" | cut -f1) MB"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"  # pseudo-terminals: apt's log, the progress tests
    mount -t proc proc "$root/proc"
}
# Runs a line of bash in root $1, as a newcomer's shell would.
in_root() {
    timeout 1800 chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive /bin/bash -c "$2"
}

step "the Debian packages scripts/release wrote: fields, contents, lintian, hardening, the binary"
# Each holds the static binary of its architecture's archive (scripts/release says why), with a
# lintian override for it: the build it came from, and how its binary runs here.
declare -A package_build=([amd64]=release-x86_64-linux-musl [arm64]=release-aarch64-linux-musl
    [ppc64el]=release-powerpc64le-linux-musl [s390x]=release-s390x-linux-musl
    [armhf]=release-arm-linux-musleabihf [riscv64]=release-riscv64-linux-musl)
declare -A package_runner=([amd64]="" [arm64]=qemu-aarch64 [ppc64el]=qemu-ppc64le
    [s390x]=qemu-s390x)
for arch in "${deb_architectures[@]}"; do
    deb=$dist/sha1digest_${version}_$arch.deb
    echo "-- $(basename "$deb")"
    # No Depends: a static binary needs no C library.
    dpkg-deb -f "$deb" Architecture Depends | tee "$scratch/fields"
    [ "$(cat "$scratch/fields")" = "Architecture: $arch" ] || {
        echo "$deb: its Architecture or Depends is wrong" >&2; exit 1; }
    echo "\$ lintian --pedantic $(basename "$deb")"
    lintian --pedantic --fail-on error,warning "$deb"
    echo "lintian: no error, no warning"
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | tr '\n' ' ')
    expected=(./usr/ ./usr/bin/ ./usr/bin/sha1digest ./usr/share/ ./usr/share/doc/
        ./usr/share/doc/sha1digest/ ./usr/share/doc/sha1digest/changelog.gz
        ./usr/share/doc/sha1digest/copyright)
    expected+=(./usr/share/lintian/ ./usr/share/lintian/overrides/
        ./usr/share/lintian/overrides/sha1digest)
    expected+=(./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/sha1digest.1.gz)
    [ "$contents" = "${expected[*]} " ] || { echo "$deb holds: $contents" >&2; exit 1; }
    scripts/check-hardening "build/${package_build[$arch]}"
    rm -rf "$scratch/unpacked-$arch"
    dpkg-deb -x "$deb" "$scratch/unpacked-$arch"
    binary=$scratch/unpacked-$arch/usr/bin/sha1digest
    file -b "$binary"
    file -b "$binary" | grep -q 'static' || { echo "$deb: its binary is not static" >&2; exit 1; }
    case $arch in
        armhf)
            # Every Raspberry Pi: the ARM1176 (ARMv6), no NEON, NEON, and the SHA1 instructions.
            for cpu in arm1176 cortex-r5f cortex-a7 max; do
                prints_abc_line "qemu-arm -cpu $cpu sha1digest abc" timeout 60 \
                    qemu-arm -cpu "$cpu" "$binary" "$scratch/abc"
            done ;;
        riscv64) runs_zbb_where_reported "$binary" ;;
        *)
            # shellcheck disable=SC2086  # the runner is a command and its arguments
            prints_abc_line "${package_runner[$arch]:+${package_runner[$arch]} }sha1digest abc" \
                timeout 60 \
                ${package_runner[$arch]} "$binary" "$scratch/abc" ;;
    esac
done

step "the packages installed as the README says, each in a bare root of its own architecture"
# arm64 and armhf in Debian 12, riscv64 in Debian 13 (which Debian 12 does not build for), each
# root run through qemu-user-static by binfmt_misc; ppc64el's and s390x's binaries ran above.
if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
    # shellcheck disable=SC2034  # read by cleanup, in lib.sh
    binfmt_mounted=true  # update-binfmts mounts it
fi
for interpreter in qemu-aarch64 qemu-arm qemu-riscv64; do
    if ! update-binfmts --display "$interpreter" | grep -q "^$interpreter (enabled)"; then
        update-binfmts --enable "$interpreter" || {
            echo "this machine cannot register $interpreter with binfmt_misc" >&2; exit 1; }
        binfmt_enabled+=("$interpreter")
    fi
    grep -qx enabled "/proc/sys/fs/binfmt_misc/$interpreter" 2>/dev/null || {
        echo "this machine cannot register $interpreter with binfmt_misc: it is not enabled" >&2
        exit 1; }
done
# The three roots made at once: most of the time is the download, and the emulated set-up.
declare -A root_of=()
pids=()
for entry in arm64:bookworm armhf:bookworm riscv64:trixie; do
    arch=${entry%%:*}
    root_of[$arch]=$(mktemp -d "/var/tmp/sha1digest-$arch-XXXXXX")
    roots+=("${root_of[$arch]}")
    make_root "$arch" "${entry##*:}" "${root_of[$arch]}" >"$scratch/root-$arch.log" 2>&1 &
    pids+=("$!:$arch")
done
for pid in "${pids[@]}"; do
    arch=${pid##*:}
    wait "${pid%%:*}" || { cat "$scratch/root-$arch.log" >&2; exit 1; }
    cat "$scratch/root-$arch.log"
done
# The README's lines for a release's package, with its version and each root's architecture.
mapfile -t release_package_lines < <(doc_lines README.md "### A Debian package")
grep -q 'apt install \./sha1digest_VERSION_ARCH\.deb' <<<"${release_package_lines[*]}" || {
    echo "README.md: no line under A Debian package installs the .deb" >&2; exit 1; }
head -c 1000003 /dev/urandom >"$scratch/sample"
sample_digest=$(sha1sum "$scratch/sample" | cut -c1-40)
# Installs the release's package for architecture $1 in root $2 by the README's lines, checks
# that it digests the sample as sha1sum does and that its manual page is there, then purges it
# and checks that nothing of it is left.
installs_as_the_readme_says() {
    local arch=$1 root=$2 line cpu actual left
    echo "-- $arch"
    cp "$dist/sha1digest_${version}_$arch.deb" "$dist/SHA256SUMS" "$scratch/sample" "$root/root/"
    for line in "${release_package_lines[@]}"; do
        line=${line//VERSION/$version}
        echo "\$ ${line//ARCH/$arch}"
        in_root "$root" "cd /root && ${line//ARCH/$arch}" >"$scratch/root.log" 2>&1 || {
            cat "$scratch/root.log"; echo "this README line failed in the $arch root" >&2; exit 1; }
        tail -n 2 "$scratch/root.log"
    done
    # The installed binary, started by chroot itself: on the ARM1176, Debian's armhf userland
    # (ARMv7) would not run, but the package's binary must.
    local cpus=("")
    [ "$arch" != armhf ] || cpus=(arm1176 cortex-a7 max)
    for cpu in "${cpus[@]}"; do
        actual=$(env ${cpu:+QEMU_CPU=$cpu} timeout 60 chroot "$root" /usr/bin/sha1digest \
            /root/sample | tr -d ' ')
        echo "\$ ${cpu:+QEMU_CPU=$cpu }sha1digest sample: $actual"
        [ "$actual" = "$sample_digest" ] || {
            echo "$arch: sha1digest differs from sha1sum ($sample_digest)" >&2; exit 1; }
    done
    in_root "$root" "gzip -t /usr/share/man/man1/sha1digest.1.gz && dpkg -L sha1digest" \
        >"$scratch/files" || { echo "$arch: no manual page installed" >&2; exit 1; }
    in_root "$root" "apt-get purge -y sha1digest" >"$scratch/root.log" 2>&1 || {
        cat "$scratch/root.log"; exit 1; }
    left=$(while read -r path; do
        [ -d "$root$path" ] || [ ! -e "$root$path" ] || echo "$path"; done <"$scratch/files")
    if in_root "$root" "dpkg -s sha1digest" >/dev/null 2>&1 || [ -n "$left" ]; then
        echo "$arch: apt-get purge left the package's record or these files: $left" >&2; exit 1
    fi
    echo "the manual page was installed; apt-get purge left no file of the package"
}
for arch in arm64 armhf riscv64; do
    installs_as_the_readme_says "$arch" "${root_of[$arch]}"
done

step "the README's set-up on a bare Debian 12: its install line and its two commands, verbatim"
# A minimal root from the Debian registry, a copy of this clone inside, and the README's lines
# run there as a newcomer would. /proc, /dev and /dev/pts are mounted for the build and the
# tests, and unmounted whatever happens.
bare=$(mktemp -d /var/tmp/sha1digest-bare-XXXXXX)
roots+=("$bare")
make_root amd64 bookworm "$bare"
git clone -q "$PWD" "$bare/root/sha1digest"
install_line=$(grep -m1 '^apt-get update' README.md)
release_line=$(grep -m1 '^cmake --workflow --preset release &&' README.md)
test_line=$(grep -m1 '^cmake --workflow --preset test' README.md)
[ -n "$install_line" ] && [ -n "$release_line" ] && [ -n "$test_line" ] || {
    echo "README.md lacks its install line or one of its two commands" >&2; exit 1; }
printf 'abc' >"$bare/root/abc"
in_bare() { in_root "$bare" "cd /root/sha1digest && $1"; }
# Runs one line in the bare root and shows the tail of what it printed, more of it on failure.
bare_step() {
    local log=$scratch/bare.log
    echo "\$ $1"
    if ! in_bare "$1" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "this line of the README failed on a bare Debian 12" >&2
        exit 1
    fi
    tail -n "$2" "$log"
}
bare_step "$install_line" 3
bare_step "${release_line//FILE//root/abc}" 3
[ "$(tail -n 1 "$scratch/bare.log")" = "$abc_line" ] || {
    echo "the README's release command printed a wrong line" >&2; exit 1; }
bare_step "$test_line" 12

step "doc/building.md's lines for a package built from source in the same root, verbatim; then the release's amd64 package"
mapfile -t source_package_lines < <(doc_lines doc/building.md "## A Debian package built from source")
grep -q '\.deb' <<<"${source_package_lines[*]}" || {
    echo "doc/building.md: no line under A Debian package built from source installs the .deb" >&2; exit 1; }
for line in "${source_package_lines[@]}"; do
    bare_step "$line" 3
done
bare_step "/usr/bin/sha1digest /root/abc" 1
[ "$(tail -n 1 "$scratch/bare.log")" = "$abc_line" ] || {
    echo "the installed /usr/bin/sha1digest printed a wrong line" >&2; exit 1; }
bare_step "apt-get remove -y sha1digest" 2
bare_step "! command -v sha1digest" 0
echo "the package installed, digested abc, and was removed"
# And the release's amd64 package, as the README's lines for a release's package install it.
installs_as_the_readme_says amd64 "$bare"
