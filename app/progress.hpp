// A progress line for a person watching a long run: drawn on standard error only when it is a
// terminal (a console on Windows) that takes escape sequences (TERM set, and not "dumb"), while
// the job is in the terminal's foreground, once the run has taken more than about a second;
// redrawn a few times a second, and erased before anything else is written, and before Ctrl-C,
// Ctrl-Z or any other signal ends or stops the process. Never while the input is a terminal.
// Elsewhere it writes nothing and handles no signal.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts timing the read of a file of `size` bytes; 0 when its size is not known (a pipe, a
// device), which shows no percentage. `input` is the descriptor read from: while it is a
// terminal, whose echo of what is typed each redraw would erase, no line is drawn. At a
// terminal, installs the handlers that erase the line before every signal that ends or stops
// the process (a console control handler on Windows).
void progress_begin(std::uint64_t size, int input);

// Counts `bytes` more read; call after every read. It reads the clock, and formats nothing
// until a redraw is due, about four times a second; a read that blocks longer is drawn when
// it returns.
void progress_advance(std::size_t bytes);

// For an input that may stall (a pipe, a FIFO, a terminal): how long until a redraw is due,
// in milliseconds, 0 if one is due now; -1 when no line is drawn, so that there is nothing to
// wait for. A read loop waits for input at most that long, then calls progress_redraw, so the
// line shows what has been read while nothing more comes.
int progress_milliseconds_to_redraw();
void progress_redraw();

// Erases the line if it was drawn; call before writing anything else. Later calls do nothing.
void progress_end();
