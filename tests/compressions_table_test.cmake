# The table of compressions is read strictly: each slip below, made to a small table that the
# reader accepts (data/compressions-fixture.txt), must be refused with its line and word, by the
# reader the build includes and the scripts run (cmake/compressions.cmake).
#
#   cmake -DSOURCE=TOP -DSCRATCH=DIR -P compressions_table_test.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}/tests/data/compressions-fixture.txt" fixture)
file(MAKE_DIRECTORY "${SCRATCH}")
set(failures 0)

# The reader's run over `text`: its status into `status`, and what it printed, with CMake's
# wrapping of a long message undone, into `said`.
function(read_table text status said)
    file(WRITE "${SCRATCH}/compressions.txt" "${text}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DCOMPRESSIONS_TABLE=${SCRATCH}/compressions.txt
        -P "${SOURCE}/cmake/compressions.cmake"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\n  " " " err "${err}")
    set(${status} "${result}" PARENT_SCOPE)
    set(${said} "${out}${err}" PARENT_SCOPE)
endfunction()

function(fail text)
    message(NOTICE "FAILED: ${text}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
endfunction()

# The fixture as it stands is read, with a comment's brackets and a text's ; [ ] and quotes
# given back as they were, and the defaults filled in.
read_table("${fixture}" status said)
foreach(expected IN ITEMS
        [["name": "reference"]]
        [["shown-as": "haswell x86-64 with AVX2; no SHA [yet]\nznver3 \"quoted\""]]
        [["timed-on": "none", "picked-on": "", "shown-as": "", "loop-blocks": "1", "openssl": "unset"]])
    string(FIND "${said}" "${expected}" at)
    if(NOT status EQUAL 0 OR at EQUAL -1)
        fail("the fixture: status ${status}, and no ${expected} in: ${said}")
    endif()
endforeach()

# Each case: what it breaks, the fixture's text to change and the text put in its place, and
# the words the refusal must hold.
function(refused what old new expected)
    string(FIND "${fixture}" "${old}" found)
    if(found EQUAL -1)
        fail("${what}: the fixture has no \"${old}\"")
        return()
    endif()
    string(REPLACE "${old}" "${new}" broken "${fixture}")
    read_table("${broken}" status said)
    string(FIND "${said}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1)
        fail("${what}: status ${status}, and not \"${expected}\" in: ${said}")
    else()
        message(NOTICE "refused, ${what}: ${expected}")
    endif()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

refused("an unknown key"
    "needs: avx2 bmi" "neds: avx2 bmi"
    [[compressions.txt:21: unknown key "neds" in a compression record]])

refused("an unknown key in a family record"
    "features: ssse3" "feature: ssse3"
    [[compressions.txt:4: unknown key "feature" in a family record]])

refused("a key given twice"
    "emulated: max\n" "emulated: max\nemulated: Nehalem\n"
    [[compressions.txt:15: "emulated" given twice in the record of line 10]])

refused("a name given twice in one family"
    "name: x86_avx2" "name: x86_sha"
    [[compressions.txt:18: name "x86_sha" given twice for x86_64; first on line 10]])

refused("no file"
    "file: compress_x86_sha.cpp\n" ""
    [[compressions.txt:10: the record has no "file:", which every compression record needs]])

refused("no target"
    "name: x86_avx2\ntarget: x86_64\n" "name: x86_avx2\n"
    [[compressions.txt:18: the record has no "target:", which every compression record needs]])

refused("a file that is not there"
    "compress_x86_avx2.cpp" "compress_x86_avx3.cpp"
    [[compressions.txt:20: file "compress_x86_avx3.cpp" is not in digest/]])

refused("an unknown target"
    "name: scalar\ntarget: x86_64 other" "name: scalar\ntarget: x86_64 mips"
    [[compressions.txt:28: unknown target "mips" in target; targets: x86_64, other]])

refused("an unknown feature in needs"
    "needs: sha ssse3" "needs: sha sse9"
    [[compressions.txt:13: unknown x86_64 feature "sse9" in needs]])

refused("an unknown feature in picked-if"
    "needs: avx2 bmi" "needs: avx2 bmi\npicked-if: !slow_avx"
    [[compressions.txt:22: unknown x86_64 feature "!slow_avx" in picked-if]])

refused("a feature of no family's for a family without features"
    "name: scalar\ntarget: x86_64 other\n" "name: scalar\ntarget: x86_64 other\nneeds: bmi\n"
    [[compressions.txt:29: unknown other feature "bmi" in needs; other features: none]])

refused("an unknown model"
    "timed-on: znver3 goldmont" "timed-on: znver9"
    [[compressions.txt:15: unknown x86_64 model "znver9" in timed-on]])

refused("a space after a name"
    "name: x86_avx2" "name: x86_avx2 "
    [[compressions.txt:18: whitespace after "x86_avx2" at the end of the line]])

refused("a tab"
    "needs: avx2 bmi" "needs:\tavx2 bmi"
    [[compressions.txt:21: a tab]])

refused("two spaces between words"
    "needs: avx2 bmi" "needs: avx2  bmi"
    [[compressions.txt:21: two spaces after "avx2"]])

refused("an indented line"
    "needs: avx2 bmi" " needs: avx2 bmi"
    [[compressions.txt:21: whitespace before the key]])

refused("a line of spaces between records"
    "emulated: qemu64\n\n" "emulated: qemu64\n  \n"
    [[compressions.txt:32: whitespace before the key]])

refused("no value"
    "emulated: max\n" "emulated:\n"
    [[compressions.txt:14: "emulated" has no value]])

refused("a line that is no key and value"
    "emulated: max\n" "emulated max\n"
    [[compressions.txt:14: not a "key: value" line: "emulated max"]])

refused("a list separator in a value"
    "needs: avx2 bmi" "needs: avx2;bmi"
    [[compressions.txt:21: one of ; [ ] in a value]])

refused("a record that begins with another key"
    "name: scalar\ntarget: x86_64 other\n" "target: x86_64 other\nname: scalar\n"
    [[compressions.txt:27: a record begins with "name:" or "family:", not "target:"]])

refused("no floor: the last compression needs something"
    "name: scalar\ntarget: x86_64 other\nfile: compress_scalar.cpp\nflags: -mtune=generic | -\nemulated: qemu64\n\n" ""
    [[compressions.txt:18: x86_64's last compression "x86_avx2" has needs or picked-if]])

refused("no floor: a family with no compression dispatch may pick"
    "name: scalar\ntarget: x86_64 other" "name: scalar\ntarget: x86_64"
    [[compressions.txt:8: family "other" has no compression that dispatch may pick]])

refused("no floor: the last compression may be left out of a build"
    "flags: -mtune=generic | -" "flags: -mtune=generic"
    [[compressions.txt:27: x86_64's last compression "scalar" may be left out of a build]])

refused("a record an earlier one shadows"
    "needs: avx2 bmi" "needs: avx2 bmi sha ssse3"
    [[compressions.txt:18: x86_64's "x86_avx2" can never be picked: "x86_sha" (line 10) comes first]])

refused("the reference not marked as never picked"
    "picked-if: never\n" ""
    [[compressions.txt:33: x86_64's "reference" can never be picked: "scalar" (line 27) comes first]])

refused("one emulated processor for two records"
    "emulated: max,-sha-ni" "emulated: max"
    [[compressions.txt:23: emulated "max" is x86_64's x86_sha already]])

refused("a family after the compressions"
    "name: reference" "family: mips\n\nname: reference"
    [[compressions.txt:33: family "mips" after a compression]])

refused("a family after the one that takes every compiler left"
    "family: other\n" "family: other\n\nfamily: mips\ndetect: defined(__mips__)\n"
    [[compressions.txt:10: family "mips" after "other", which has no detect:]])

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} of the table's checks failed")
endif()
