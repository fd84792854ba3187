# Between releases the manual page is dated by the last commit, as the release dates it, not by
# the day of the build: a copy of the tree committed on 2001-02-03 configured today gives that
# date.
#
#   cmake -DSOURCE=TOP -DSCRATCH=DIR -DSKIPPED=DIR -P manual_date_test.cmake
#
# Without git, which a tree from a tarball does not need, it says so and is skipped, its reason
# kept for the run's summary (skipped_summary.cmake).
cmake_minimum_required(VERSION 3.25)
find_package(Git QUIET)
if(NOT Git_FOUND)
    set(reason "ManualPage.DatedByTheLastCommit: git is not installed, and a commit needs it")
    file(MAKE_DIRECTORY "${SKIPPED}")
    file(WRITE "${SKIPPED}/ManualPage.DatedByTheLastCommit" "${reason}\n")
    message(NOTICE "skipped: ${reason}")
    return()
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(COPY "${SOURCE}/" DESTINATION "${SCRATCH}/tree" PATTERN .git EXCLUDE PATTERN build EXCLUDE)
file(READ "${SCRATCH}/tree/CHANGELOG.md" changelog)
if(NOT changelog MATCHES "\n## Unreleased\n")
    message(NOTICE "a release's tree: its page is dated by its CHANGELOG entry")
    return()
endif()
foreach(step IN ITEMS "init -q" "add -A" "commit -q -m dated")
    separate_arguments(words UNIX_COMMAND "${step}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=2001-02-03T12:00:00Z
            GIT_AUTHOR_DATE=2001-02-03T12:00:00Z
            ${GIT_EXECUTABLE} -C "${SCRATCH}/tree" -c user.name=test -c user.email=test@invalid
            -c commit.gpgsign=false ${words}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "git ${step} failed")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
        ${CMAKE_COMMAND} -S "${SCRATCH}/tree" -B "${SCRATCH}/build" -DBUILD_TESTING=OFF
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the copy did not configure")
endif()
file(STRINGS "${SCRATCH}/build/doc/sha1digest.1" heading REGEX "^\\.TH ")
if(NOT heading MATCHES "\"2001-02-03\"")
    message(FATAL_ERROR "the page is dated ${heading}, not by its commit, 2001-02-03")
endif()
message(NOTICE "${heading}")
