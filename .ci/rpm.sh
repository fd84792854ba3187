# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: the release's RPMs, as RPM distributions check and use them.
step "the RPMs: rpmlint, then each installed in a root of its own, run, queried and erased"
make_release
rpms=()
for arch in "${rpm_architectures[@]}"; do
    rpms+=("$dist/sha1digest-$version-1.$arch.rpm")
done
rpm -qip "${rpms[0]}"
# No error and no warning, the findings of packaging/rpmlint.toml's filters aside.
rpmlint -c packaging/rpmlint.toml "${rpms[@]}" | tee "$scratch/rpmlint.txt"
grep -q ' 0 errors, 0 warnings' "$scratch/rpmlint.txt" || { echo "rpmlint found something" >&2; exit 1; }
declare -A runner=([x86_64]="" [aarch64]=qemu-aarch64 [ppc64le]=qemu-ppc64le [s390x]=qemu-s390x
    [riscv64]=qemu-riscv64)
declare -A archive=([x86_64]=x86_64-linux-musl [aarch64]=aarch64-linux-musl
    [ppc64le]=powerpc64le-linux-musl [s390x]=s390x-linux-musl [riscv64]=riscv64-linux-musl)
for rpm_file in "${rpms[@]}"; do
    arch=${rpm_file%.rpm} arch=${arch##*.}
    echo "-- $(basename "$rpm_file"), in a root of its own"
    root=$(mktemp -d -p "$scratch")
    # The directories an RPM distribution's filesystem package owns, and its database's place.
    mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc" \
        "$root/usr/share/licenses" "$root/var/lib/rpm"
    in_root=(rpm --root "$root" --dbpath /var/lib/rpm)
    "${in_root[@]}" --initdb
    before=$(cd "$root" && find . ! -path './var/lib/rpm*' | LC_ALL=C sort)
    # The host is x86-64: the others are installed as a cross installer would. No --nodeps:
    # the package needs nothing.
    "${in_root[@]}" -i --ignorearch "$rpm_file" 2>&1 | grep -v 'use Alien\|what you are doing' || true
    installed_binary_is_the_archives "sha1digest-$version-${archive[$arch]}" "$root" "${runner[$arch]}"
    "${in_root[@]}" -qi sha1digest | grep -E '^(Name|Version|Release|Architecture|License) *:'
    "${in_root[@]}" -qi sha1digest | grep -q "^Version *: $version$" || {
        echo "$arch: rpm -qi shows another version" >&2; exit 1; }
    listed=$("${in_root[@]}" -ql sha1digest | tr '\n' ' ')
    echo "rpm -ql: $listed"
    # The layout of Fedora (since 20) and openSUSE: the documents' directories unversioned.
    for file in /usr/bin/sha1digest /usr/share/man/man1/sha1digest.1.gz \
        /usr/share/licenses/sha1digest/LICENSE /usr/share/doc/sha1digest/README.md; do
        [[ " $listed" == *" $file "* ]] || { echo "$arch: the package lacks $file" >&2; exit 1; }
    done
    "${in_root[@]}" -qd sha1digest | grep -qx /usr/share/man/man1/sha1digest.1.gz || {
        echo "$arch: rpm -qd names no manual page" >&2; exit 1; }
    "${in_root[@]}" -e sha1digest 2>&1 | grep -v 'use Alien\|what you are doing' || true
    after=$(cd "$root" && find . ! -path './var/lib/rpm*' | LC_ALL=C sort)
    [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); echo "$arch: rpm -e left the root changed" >&2; exit 1; }
    echo "rpm -e: the root is as it was"
    rm -rf "$root"
done
