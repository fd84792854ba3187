// File names in diagnostics. A name is data from outside: written raw, it could move the
// cursor, change colours, reorder the text around it or forge a line in a log, and one with a
// space or a ": " would read as part of the message. So a name is written as a shell would
// need it typed: plain when nothing in it means anything to a shell or a terminal; in '...'
// when it holds only printable characters some of which a shell reads (a space, a quote, $, *,
// ...); in $'...' with escapes when it holds a control byte, bytes that are not UTF-8, or a
// character Unicode's tables show as nothing or a blank (hidden_characters.inc: default
// ignorable, control, format, private-use, unassigned, separators but the space), or a
// backslash after a byte from 0x80 up. $'...' is ASCII alone, so every form reads back in bash
// as the same bytes in any locale, those whose characters end in a backslash's byte too.
//
// On Windows a name is written as PowerShell reads it back: plain, or in '...' (a quote
// doubled), or in "..." where a hidden character is $([char]0xXXXX) for each of its UTF-16
// units and ` escapes `, $ and ".
#pragma once

#include <cstddef>

// Where the quoted name goes, a piece at a time.
using text_writer = void(const char* bytes, std::size_t count);

// `name` (UTF-8 on Windows, unpaired surrogates in UTF-8's form) as this system's shell reads
// it back: bash's forms on POSIX systems, PowerShell's on Windows.
void write_name(text_writer* out, const char* name);

void write_name_for_bash(text_writer* out, const char* name);
void write_name_for_powershell(text_writer* out, const char* name);
