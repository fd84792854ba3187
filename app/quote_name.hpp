// File names in diagnostics. A name is data from outside: written raw, it could move the
// cursor, change colours, reorder the text around it or forge a line in a log, and one with a
// space or a ": " would read as part of the message. So a name is written as a shell would
// need it typed: plain when nothing in it means anything to a shell or a terminal; in '...'
// when it holds only printable characters some of which a shell reads (a space, a quote, $, *,
// ...); in $'...' with escapes when it holds a control byte, bytes that are not UTF-8, or a
// character Unicode's tables show as nothing or a blank (hidden_characters.inc: default
// ignorable, control, format, private-use, unassigned, separators but the space). Either form
// reads back in bash as the same bytes.
#pragma once

#include <cstdio>

void write_name(std::FILE* stream, const char* name);
