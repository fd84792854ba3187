# The build reads the table as the scripts do: a copy of the tree configured with a bracket left
# open in a comment writes the same dispatch table as the copy as it is, and one with a
# misspelt key stops at configure time, naming the line. The copy is configured with the
# host's own compiler, whatever this build's: the table's reading does not depend on it.
#
#   cmake -DSOURCE=TOP -DSCRATCH=DIR -P compressions_build_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(COPY "${SOURCE}/" DESTINATION "${SCRATCH}/tree" PATTERN .git EXCLUDE PATTERN build EXCLUDE)
file(READ "${SOURCE}/digest/compressions.txt" table)

# Configures the copy with `old` in the table replaced by `new`; status and output out.
function(configure old new status said)
    set(changed "${table}")
    if(NOT old STREQUAL "")
        string(FIND "${table}" "${old}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "digest/compressions.txt has no \"${old}\"")
        endif()
        string(REPLACE "${old}" "${new}" changed "${table}")
    endif()
    file(WRITE "${SCRATCH}/tree/digest/compressions.txt" "${changed}")
    file(REMOVE_RECURSE "${SCRATCH}/build")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${SCRATCH}/tree" -B "${SCRATCH}/build"
            -DBUILD_TESTING=OFF
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\n  " " " err "${err}")
    set(${status} "${result}" PARENT_SCOPE)
    set(${said} "${out}${err}" PARENT_SCOPE)
endfunction()

configure("" "" status said)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tree as it is did not configure: ${said}")
endif()
file(READ "${SCRATCH}/build/digest/generated/compression_table.inc" expected)
configure("name: x86_avx\n" "name: x86_avx\n# a note [see below\n" status said)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "a bracket in a comment stopped the configuration: ${said}")
endif()
file(READ "${SCRATCH}/build/digest/generated/compression_table.inc" written)
if(NOT written STREQUAL expected)
    message(FATAL_ERROR "with a bracket in a comment, the build wrote\n${written}\nnot\n${expected}")
endif()

configure("needs: avx2 bmi\n" "neds: avx2 bmi\n" status said)
string(REGEX MATCH "digest/compressions.txt:[0-9]+: unknown key \"neds\"" refusal "${said}")
if(status EQUAL 0 OR refusal STREQUAL "")
    message(FATAL_ERROR "a misspelt key: status ${status}, and no refusal in: ${said}")
endif()
message(NOTICE "refused: ${refusal}")
