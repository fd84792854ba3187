# The run's skipped tests, each with its reason (the files skipped.cpp wrote into DIR), printed
# after every other test. With STRICT, the run fails where any was skipped for want of a package,
# which its reason names as "(Debian: PACKAGE)": the README's install line gives them all.
#
#   cmake -DDIR=DIR [-DSTRICT=ON] -P skipped_summary.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB files "${DIR}/*")
set(missing "")
set(count 0)
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines)
    foreach(line IN LISTS lines)
        message(NOTICE "skipped: ${line}")
        math(EXPR count "${count} + 1")
        if(line MATCHES "\\(Debian: ([^)]+)\\)")
            list(APPEND missing "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
message(NOTICE "${count} tests skipped")
if(missing AND STRICT)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing " " missing)
    message(FATAL_ERROR "tests were skipped for want of a package, and this run tested less "
        "than it could: apt-get install ${missing}")
endif()
