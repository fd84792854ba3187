// A progress line for a person watching a long run: drawn on standard error only when it is a
// terminal (a console on Windows) and the run has taken more than about a second, redrawn a few
// times a second, and erased before anything else is written. Elsewhere it writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts timing the read of a file of `size` bytes; 0 when its size is not known (a pipe, a
// device), which shows no percentage.
void progress_begin(std::uint64_t size);

// Counts `bytes` more read. Cheap enough to call once a read: the clock is read only every few
// calls, and nothing is formatted until a redraw is due.
void progress_advance(std::size_t bytes);

// Erases the line if it was drawn; call before writing anything else. Later calls do nothing.
void progress_end();
