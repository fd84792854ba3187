#include "file_version.hpp"

#include <cerrno>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#if defined(_WIN32)
bool read_file_version(std::FILE* input, file_version& version) {
    version = file_version{};
    // The C runtime hands out the handle as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return true;  // a console, a pipe, NUL
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        errno = EIO;
        return false;
    }
    version.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    version.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    version.modified =
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime);
    return true;
}
#else
bool read_file_version(std::FILE* input, file_version& version) {
    version = file_version{};
    struct stat status {};
    if (fstat(fileno(input), &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        return true;
    }
#if defined(__APPLE__)
    const struct timespec& modified = status.st_mtimespec;
#else
    const struct timespec& modified = status.st_mtim;
#endif
    version.regular = true;
    // Files under /proc and /sys say 0 while they hold bytes; the size is only ever compared
    // with the size taken again, never with what was read.
    version.size = static_cast<std::uint64_t>(status.st_size);
    version.modified = static_cast<std::int64_t>(modified.tv_sec);
    version.modified_nanoseconds = static_cast<std::int64_t>(modified.tv_nsec);
    return true;
}
#endif

bool file_changed(const file_version& earlier, const file_version& later) {
    return earlier.regular &&
           (!later.regular || later.size != earlier.size || later.modified != earlier.modified ||
            later.modified_nanoseconds != earlier.modified_nanoseconds);
}
