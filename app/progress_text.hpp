// The text of the progress line: what has been read, of how much, how fast, and how long the
// rest will take, in as many of those fields as fit.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes into `line` (room for `limit` characters and a terminating zero) the fields that fit
// in `limit` characters, in order: the percentage, "DONE of TOTAL", the speed and the time
// left where `total` is known (not 0) and not passed; DONE and the speed otherwise. `speed` is
// in bytes a second. Returns the line's length.
std::size_t progress_text(char* line, std::size_t limit, std::uint64_t done, std::uint64_t total,
                          double speed);
