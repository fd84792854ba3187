# The version a build calls itself: project(VERSION), the one place the number is written, as it
# stands where CHANGELOG.md has that release's dated entry ("## 1.2.0 - 2027-01-03"), and with
# "~dev" behind it while the changes since the last release are listed under "## Unreleased":
# the release they lead to, not yet made (Debian sorts 1.2.0~dev before 1.2.0).
#
# Included by CMakeLists.txt after project(), it sets SHA1DIGEST_VERSION; run by the scripts as
# `cmake -P cmake/version.cmake`, it prints it.
get_filename_component(sha1digest_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT PROJECT_VERSION)
    file(STRINGS "${sha1digest_top}/CMakeLists.txt" declared REGEX "^[ \t]*VERSION [0-9.]+")
    string(REGEX MATCH "[0-9][0-9.]*" PROJECT_VERSION "${declared}")
endif()
file(STRINGS "${sha1digest_top}/CHANGELOG.md" released
    REGEX "^## ${PROJECT_VERSION} - [0-9]+-[0-9]+-[0-9]+$")
file(STRINGS "${sha1digest_top}/CHANGELOG.md" unreleased REGEX "^## Unreleased$")
if(released AND unreleased)
    message(FATAL_ERROR "CHANGELOG.md lists unreleased changes, and ${PROJECT_VERSION} is "
        "released: give project(VERSION) the next release's number")
elseif(released)
    set(SHA1DIGEST_VERSION ${PROJECT_VERSION})
elseif(unreleased)
    set(SHA1DIGEST_VERSION ${PROJECT_VERSION}~dev)
else()
    message(FATAL_ERROR "CHANGELOG.md has neither \"## ${PROJECT_VERSION} - YYYY-MM-DD\" nor "
        "\"## Unreleased\"")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${SHA1DIGEST_VERSION}")
endif()
