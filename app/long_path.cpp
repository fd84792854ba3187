#include "long_path.hpp"

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>
#include <cwchar>

namespace {

// The longest path Windows takes at all, in UTF-16 units, and room for a prefix in front.
constexpr DWORD LONGEST_PATH = 32767;
wchar_t full_path[LONGEST_PATH + 1];
wchar_t prefixed[LONGEST_PATH + 8];

bool starts_with(const wchar_t* text, const wchar_t* start) {
    return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

}  // namespace

const wchar_t* long_path_form(const wchar_t* path) {
    // A \\?\ name is taken as it is already; a \\.\ one names a device, not a file.
    if (starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) {
        return path;
    }
    const DWORD length = GetFullPathNameW(path, LONGEST_PATH + 1, full_path, nullptr);
    // No full path (an empty name, or one too long for any form): opening it as given reports
    // the reason.
    if (length == 0 || length > LONGEST_PATH || length < MAX_PATH) {
        return path;
    }
    const bool unc = starts_with(full_path, L"\\\\");
    // \\server\share\... becomes \\?\UNC\server\share\...: the prefix takes one backslash.
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const std::size_t prefix_length = std::wcslen(prefix);
    const wchar_t* rest = unc ? full_path + 1 : full_path;
    const std::size_t rest_length = unc ? length - 1 : length;
    if (prefix_length + rest_length > LONGEST_PATH) {
        return path;
    }
    // The terminator comes with the rest.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    (void)std::wmemcpy(prefixed, prefix, prefix_length);
    (void)std::wmemcpy(prefixed + prefix_length, rest, rest_length + 1);  // and its terminator
    return prefixed;
}

#endif
