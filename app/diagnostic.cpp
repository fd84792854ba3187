#include "diagnostic.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "quote_name.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

constexpr std::size_t MESSAGE_SIZE = std::size_t{640} * 1024;
char message[MESSAGE_SIZE];
std::size_t used = 0;

#if defined(_WIN32)
wchar_t wide[MESSAGE_SIZE];

void write_out(const char* bytes, std::size_t count) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(count), wide,
                                              static_cast<int>(MESSAGE_SIZE));
        DWORD written = 0;
        (void)WriteConsoleW(handle, wide, static_cast<DWORD>(units), &written, nullptr);
        return;
    }
    // In text mode, as the digest line: each newline goes out as CR LF.
    (void)std::fwrite(bytes, 1, count, stderr);
    (void)std::fflush(stderr);
}
#else
// Through the C library's unbuffered standard error, which hands the whole message to the
// system in one call, the same kind of call the digest line takes (write with glibc, writev
// with musl).
void write_out(const char* bytes, std::size_t count) {
    (void)std::fwrite(bytes, 1, count, stderr);
    (void)std::fflush(stderr);
}
#endif

void add(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (used == MESSAGE_SIZE) {
            write_out(message, used);
            used = 0;
        }
        const std::size_t room = MESSAGE_SIZE - used;
        const std::size_t taken = count < room ? count : room;
        std::memcpy(message + used, bytes, taken);
        used += taken;
        bytes += taken;
        count -= taken;
    }
}

}  // namespace

void diagnostic_add(const char* text) {
    add(text, std::strlen(text));
}

void diagnostic_add_name(const char* name) {
    write_name(add, name);
}

void diagnostic_send() {
    add("\n", 1);
    write_out(message, used);
    used = 0;
}
