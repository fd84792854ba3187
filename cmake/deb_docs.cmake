# Run by CPack in the package's staging tree, before it is packed: compresses the manual page
# and writes /usr/share/doc/sha1digest/{copyright,changelog.gz} from LICENSE and CHANGELOG.md.
if(CPACK_SHA1DIGEST_ARCHITECTURE_UNKNOWN)
    message(FATAL_ERROR "a cross build with no Debian architecture known: configure it with "
        "-DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=ARCH")
endif()
set(source ${CPACK_SHA1DIGEST_SOURCE_DIR})
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})

# gzip -9n: no name and no time in the header, so the bytes depend on the text alone.
function(gzip_in_place file)
    execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip -9n ${file} failed")
    endif()
endfunction()

gzip_in_place(${root}/${CPACK_SHA1DIGEST_MAN_DIR}/man1/sha1digest.1)

# A static position-independent binary has no NEEDED entries, which lintian takes for a shared
# library that does not say what it needs: Debian's place for such an exception is an override.
if(CPACK_SHA1DIGEST_STATIC_BINARY)
    file(WRITE ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}
"# A static-pie binary, which needs no library.
${CPACK_PACKAGE_NAME}: shared-library-lacks-prerequisites [usr/bin/sha1digest]
")
endif()

# copyright, in Debian's machine-readable format; MIT is "Expat" there.
file(READ ${source}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${license_text}")
set(holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^MIT License\n+Copyright [^\n]*\n+" "" body "${license_text}")
string(REGEX REPLACE "\n+$" "" body "${body}")
string(REGEX REPLACE "\n\n" "\n.\n" body "${body}")
string(REGEX REPLACE "\n" "\n " body "${body}")
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${body}
")

# changelog.gz, in Debian's format, from this version's entry in CHANGELOG.md: "- " items
# become "* " items, a plain line one of its own and a "### " heading a "[ group ]" line, each
# indented as Debian's format has it.
# Between releases (VERSION~dev) the entry is "## Unreleased", dated by SOURCE_DATE_EPOCH where it
# is given, else the day of the build.
set(version ${CPACK_PACKAGE_VERSION})
file(READ ${source}/CHANGELOG.md changes)
if(version MATCHES "~dev$")
    string(FIND "${changes}" "\n## Unreleased\n" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "CHANGELOG.md has no entry \"## Unreleased\"")
    endif()
    set(heading "\n## Unreleased\n")
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP month "%m" UTC)
    string(TIMESTAMP day "%d" UTC)
else()
    string(REGEX MATCH "\n## ${version} - ([0-9]+)-([0-9]+)-([0-9]+)\n" heading "${changes}")
    if(NOT heading)
        message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${version} - YYYY-MM-DD\"")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
endif()
# The entry runs from its heading to the next one, or to the end.
string(FIND "${changes}" "${heading}" start)
string(LENGTH "${heading}" length)
math(EXPR start "${start} + ${length}")
string(SUBSTRING "${changes}" ${start} -1 items)
string(FIND "${items}" "\n## " end)
string(SUBSTRING "${items}" 0 ${end} items)
# The entry's date as Debian's changelog writes it (RFC 5322), by GNU date: the package is made on
# Debian.
execute_process(COMMAND date -u -R -d "${year}-${month}-${day}"
    OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# A semicolon would split the list of lines, and an unmatched square bracket stop a split (CMake
# reads it as the start of a bracketed element): they are held as placeholders meanwhile.
string(REPLACE ";" "<semicolon>" items "${items}")
string(REPLACE "[" "<open-bracket>" items "${items}")
string(REPLACE "]" "<close-bracket>" items "${items}")
string(REPLACE "\n" ";" lines "${items}")
set(body "")
set(in_item FALSE)
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        set(in_item FALSE)
    elseif(line MATCHES "^### (.*)")
        # A group heading, as Debian writes one: "[ Packaging ]".
        string(APPEND body "  [ ${CMAKE_MATCH_1} ]\n")
        set(in_item FALSE)
    elseif(line MATCHES "^- (.*)")
        string(APPEND body "  * ${CMAKE_MATCH_1}\n")
        set(in_item TRUE)
    elseif(in_item)
        string(STRIP "${line}" line)
        string(APPEND body "    ${line}\n")
    else()
        string(APPEND body "  * ${line}\n")
        set(in_item TRUE)
    endif()
endforeach()
string(REPLACE "<semicolon>" ";" body "${body}")
string(REPLACE "<open-bracket>" "[" body "${body}")
string(REPLACE "<close-bracket>" "]" body "${body}")
file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium

${body}
 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${changelog_date}
")
gzip_in_place(${doc}/changelog)
