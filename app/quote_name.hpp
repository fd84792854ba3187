// File names in diagnostics. A name is data from outside: written raw, it could move the
// cursor, change colours or forge a line in a log. Ordinary names, UTF-8 letters and spaces
// included, are written as they are; any other is written in the shell's $'...' quoting, which
// is printable, one line, and reads back as the same bytes; an empty name as ''.
#pragma once

#include <cstdio>

void write_name(std::FILE* stream, const char* name);
