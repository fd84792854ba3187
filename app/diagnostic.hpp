// Messages on standard error, each put together whole and then written with one call: in
// pieces only past 640 KiB, which no name reaches on Linux (an argument of 128 KiB, each byte
// escaped in four characters) or Windows (32767 UTF-16 units, each escaped in fifteen). A
// Windows console is given the text as UTF-16 (WriteConsoleW), so a name reaches it as the
// characters it is, whatever the console's code page; a file or a pipe gets UTF-8.
#pragma once

// Adds `text` to the message being made.
void diagnostic_add(const char* text);

// Adds `name` (UTF-8 on Windows), quoted as this system's shell reads it back (quote_name.hpp).
void diagnostic_add_name(const char* name);

// Ends the message with a line end and writes it. What cannot be written is lost: the exit
// status still says what happened.
void diagnostic_send();
