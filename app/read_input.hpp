// The read loop's reads: each one system call straight into the caller's buffer, so that a
// regular file is read in whole chunks whatever the C library, and a pipe, a FIFO or a terminal
// gives what it holds at once rather than after the buffer fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads up to `size` bytes of `input` into `buffer`: the count, 0 at the end, or -1 with errno
// set. With `may_stall` (an input that is not a regular file), the progress line is redrawn
// while it waits for bytes.
std::ptrdiff_t read_input(std::FILE* input, std::uint8_t* buffer, std::size_t size, bool may_stall);
