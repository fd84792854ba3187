# shellcheck shell=bash disable=SC2154  # the shared variables are lib.sh's
# Sourced by .ci/run: the native build and its tests, the static checks, the sanitizers, the
# fuzzer, the benchmarks and the models.
step "static checks: clang-format, clang-tidy, cppcheck; the table of hidden characters"
scripts/lint
scripts/unicode-table --check

step "the README's test command: build and run every test, the large ones included"
cmake --workflow --preset test

step "the README's two ways over many files, verbatim, as an unprivileged user"
# Six readable files, three of them with a newline, a carriage return or a backslash in the
# name, and one the user cannot read: the list holds the six and passes sha1sum --strict -c,
# the unreadable one has no line and a message, and the status says one failed. The loop,
# then xargs -P.
for block in 1 2; do
    lines=$(doc_lines README.md "### Many files" "$block")
    grep -q 'sha1digest' <<<"$lines" || { echo "README.md: no block $block under ### Many files" >&2; exit 1; }
    files=$(mktemp -d)
    cp build/test/app/sha1digest "$files/"
    printf 'abc' >"$files/a.iso"
    head -c 100003 /dev/urandom >"$files/two words.iso"
    : >"$files/empty.iso"
    printf 'new\nline' >"$files/"$'new\nline.iso'
    printf 'back\\slash' >"$files/back\\slash.iso"
    printf 'carriage return' >"$files/"$'cr\r.iso'
    printf 'secret' >"$files/unreadable.iso"
    chmod 000 "$files/unreadable.iso"
    chown -R nobody "$files"
    chmod 755 "$files"
    block_status=0
    runuser -u nobody -- env -i PATH="$files:/usr/bin:/bin" bash -c \
        "cd '$files' && $lines"$'\n''exit $status' 2>"$scratch/loop.err" || block_status=$?
    echo "-- block $block"
    cat "$files/SHA1SUMS" "$scratch/loop.err"
    [ "$block_status" -ne 0 ] || { echo "block $block: the status hid the unreadable file" >&2; exit 1; }
    grep -q 'unreadable.iso' "$scratch/loop.err" || { echo "block $block: no message for the unreadable file" >&2; exit 1; }
    ! grep -q 'unreadable' "$files/SHA1SUMS" || { echo "block $block: a line for the unreadable file" >&2; exit 1; }
    [ "$(wc -l <"$files/SHA1SUMS")" -eq 6 ] || { echo "block $block: not one line for each readable file" >&2; exit 1; }
    (cd "$files" && sha1sum --strict -c SHA1SUMS)
    rm -rf "$files"
done

step "engine tests on the emulated x86-64 processors of digest/compressions.txt"
emulated_dispatch build/test x86_64 qemu-x86_64

step "the plain C++ build: scalar and reference alone, every test but the large ones"
SHA1DIGEST_EXPECT_COMPRESSION=scalar cmake --workflow --preset portable-only

step "every test but the large ones under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset sanitize

step "differential fuzzing against OpenSSL, 60 seconds"
scripts/fuzz 60

step "the benchmarks build and run"
cmake --workflow --preset bench
build/bench/bench/engine_bench --benchmark_min_time=0.01 --benchmark_filter='/16384$'
build/bench/bench/paired_bench scalar 1 0.2

step "llvm-mca's models against bench/mca-baseline.tsv; the tables of doc/speed.md and README.md from it"
bench/mca --check >"$scratch/mca.txt" 2>&1 || { cat "$scratch/mca.txt"; exit 1; }
grep '^not judged' "$scratch/mca.txt" || true
tail -n 1 "$scratch/mca.txt"
for document in doc/speed.md README.md; do
    bench/mca --markdown "$document"
    git diff --exit-code "$document" || {
        echo "$document's tables differ from bench/mca-baseline.tsv: bench/mca --markdown $document" >&2
        exit 1; }
done
