# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: the release's pacman packages, each installed with pacman into an empty
# root, run, queried, checked and removed.
step "the pacman packages: each installed in an empty root, run, queried, checked and removed"
make_release
declare -A pacman_runner=([x86_64]="" [aarch64]=qemu-aarch64)
declare -A pacman_archive=([x86_64]=x86_64-linux-musl [aarch64]=aarch64-linux-musl)
for arch in "${pacman_architectures[@]}"; do
    package=$dist/sha1digest-$pacman_version-1-$arch.pkg.tar.zst
    echo "-- $(basename "$package"), in an empty root"
    root=$(mktemp -d -p "$scratch")
    mkdir -p "$root/var/lib/pacman"
    in_root=(pacman --root "$root" --dbpath "$root/var/lib/pacman" --noconfirm)
    # The host is x86-64: the aarch64 package is installed as onto an Arm board's disk, pacman
    # told the architecture it is for, and nothing else. No --nodeps: it depends on nothing.
    [ "$arch" = x86_64 ] || in_root+=(--arch "$arch")
    before=$(cd "$root" && find . ! -path './var/lib/pacman*' | LC_ALL=C sort)
    "${in_root[@]}" -U "$package"
    installed_binary_is_the_archives "sha1digest-$version-${pacman_archive[$arch]}" "$root" \
        "${pacman_runner[$arch]}"
    "${in_root[@]}" -Qi sha1digest | tee "$scratch/pacman-qi"
    for field in "Version *: $pacman_version-1" "Architecture *: $arch" "Licenses *: MIT" \
        "Depends On *: None" "Install Script *: No" \
        "Packager *: sha1digest developers <sha1digest-dev@sha1digest.invalid>"; do
        grep -qx "$field" "$scratch/pacman-qi" || { echo "$arch: pacman -Qi lacks $field" >&2; exit 1; }
    done
    listed=$("${in_root[@]}" -Qlq sha1digest | sed "s|^$root||" | tr '\n' ' ')
    echo "pacman -Ql: $listed"
    for file in /usr/bin/sha1digest /usr/share/man/man1/sha1digest.1.gz \
        /usr/share/licenses/sha1digest/LICENSE /usr/share/doc/sha1digest/README.md; do
        [[ " $listed" == *" $file "* ]] || { echo "$arch: the package lacks $file" >&2; exit 1; }
    done
    # Every file as its .MTREE says: type, mode, owner, size, time and digest.
    "${in_root[@]}" -Qkk sha1digest | tee "$scratch/pacman-qkk"
    grep -q ' 0 altered files' "$scratch/pacman-qkk" || { echo "$arch: pacman -Qkk found changes" >&2; exit 1; }
    "${in_root[@]}" -R sha1digest
    after=$(cd "$root" && find . ! -path './var/lib/pacman*' | LC_ALL=C sort)
    [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); echo "$arch: pacman -R left the root changed" >&2; exit 1; }
    "${in_root[@]}" -Q sha1digest 2>/dev/null && { echo "$arch: still installed after pacman -R" >&2; exit 1; }
    echo "pacman -R: the root is as it was"
    rm -rf "$root"
done
# The versions as pacman sorts them: a build between releases before the release it leads to,
# and after the release before.
release_version=${version%~dev}
previous=$(awk -v this="$release_version" '/^## [0-9][0-9.]* - / && $2 != this { print $2; exit }' CHANGELOG.md)
echo "vercmp $pacman_version $release_version: $(vercmp "$pacman_version" "$release_version")"
[ "$pacman_version" = "$release_version" ] || [ "$(vercmp "$pacman_version" "$release_version")" = -1 ] || {
    echo "pacman sorts $pacman_version after $release_version" >&2; exit 1; }
echo "vercmp $previous $pacman_version: $(vercmp "$previous" "$pacman_version")"
[ "$(vercmp "$previous" "$pacman_version")" = -1 ] || {
    echo "pacman sorts $pacman_version before $previous" >&2; exit 1; }
