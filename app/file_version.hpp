// Which version of an open file is being read: its size and last modification time, taken
// from the open descriptor (the handle on Windows), so that a file renamed over the path does
// not count as a change. Only regular files are checked: a pipe or a device has no version.
#pragma once

#include <cstdint>
#include <cstdio>

struct file_version {
    bool regular = false;
    std::uint64_t size = 0;
    // The last modification in the system's own units, compared and never shown: on POSIX
    // systems `modified` holds the seconds since the epoch and `modified_nanoseconds` the
    // nanoseconds past them, each as the system gives it (any time it can hold, before 1970 or
    // far ahead; 0 nanoseconds on a file system of whole seconds); on Windows `modified` holds
    // FILETIME's 100 ns ticks since 1601, and `modified_nanoseconds` stays 0.
    std::int64_t modified = 0;
    std::int64_t modified_nanoseconds = 0;
};

// Takes `input`'s version now. Returns false, with errno set, if the system cannot tell.
bool read_file_version(std::FILE* input, file_version& version);

// True when `later` is a different version of the file `earlier` was taken of. Anything that
// is not a regular file never changes, and neither do its metadata alone (mode, owner, links).
bool file_changed(const file_version& earlier, const file_version& later);
