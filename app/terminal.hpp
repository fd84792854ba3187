// The terminal that standard error shows (a console on Windows), as the progress line needs
// it: whether it takes a line, how wide it is, whether this job is in its foreground, and the
// drawing and erasing of the line, with the erasure before any signal that would end or stop
// the process while a line is shown.
#pragma once

#include <cstddef>

// Standard error is a terminal that takes a line: a console, or a terminal whose TERM names
// one that takes escape sequences (set, and not "dumb").
bool terminal_takes_a_line();

// Whether descriptor `descriptor` is a terminal (a console on Windows).
bool terminal_is(int descriptor);

// Its width in columns now; 80 where it does not say.
std::size_t terminal_width();

// Whether this process's job is the terminal's foreground job.
bool terminal_in_foreground();

// From now on, a signal (a console event on Windows) that would end or stop the process
// erases a line shown first, then takes its own course.
void terminal_watch_signals();

// Whether the process went on after a stop (Ctrl-Z, then fg) since the last call.
bool terminal_resumed();

// Draws `line`, `length` characters, over the line shown; erases the line shown.
void terminal_show(const char* line, std::size_t length);
void terminal_erase();
