#include "progress_text.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* BYTE_UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};

// An amount in binary units: "812 B", "15.3 KiB", "1.25 GiB".
void format_bytes(char* out, std::size_t size, double bytes) {
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < sizeof BYTE_UNITS / sizeof BYTE_UNITS[0]) {
        bytes /= 1024;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : bytes < 10 ? 2 : bytes < 100 ? 1 : 0;
    (void)std::snprintf(out, size, "%.*f %s", decimals, bytes, BYTE_UNITS[unit]);
}

// "0:07", "12:34", "1:02:03": whole seconds, rounded up, so that the last second shows "0:01"
// rather than "0:00". No <cmath>: the command links the C library alone.
void format_duration(char* out, std::size_t size, double seconds) {
    auto whole = static_cast<unsigned long long>(seconds);
    if (static_cast<double>(whole) < seconds) {
        ++whole;
    }
    if (whole >= 3600) {
        (void)std::snprintf(out, size, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                            whole % 60);
    } else {
        (void)std::snprintf(out, size, "%llu:%02llu", whole / 60, whole % 60);
    }
}

// Appends `field` after two spaces if the line stays within `limit` characters.
void append_field(char* line, std::size_t& length, std::size_t limit, const char* field) {
    const std::size_t separator = length == 0 ? 0 : 2;
    const std::size_t extra = separator + std::strlen(field);
    if (length + extra > limit) {
        return;
    }
    std::memcpy(line + length, "  ", separator);
    std::memcpy(line + length + separator, field, extra - separator + 1);
    length += extra;
}

}  // namespace

std::size_t progress_text(char* line, std::size_t limit, std::uint64_t done, std::uint64_t total,
                          double speed) {
    char done_text[32];
    char field[96];
    char speed_text[sizeof field + 2];
    std::size_t length = 0;
    line[0] = '\0';
    const auto done_bytes = static_cast<double>(done);
    format_bytes(done_text, sizeof done_text, done_bytes);
    format_bytes(field, sizeof field, speed);
    (void)std::snprintf(speed_text, sizeof speed_text, "%s/s", field);
    // A file that grew past its size at the start is shown as one of no known size.
    if (total != 0 && done <= total) {
        const auto total_bytes = static_cast<double>(total);
        (void)std::snprintf(field, sizeof field, "%3d%%",
                            static_cast<int>(done_bytes * 100 / total_bytes));
        append_field(line, length, limit, field);
        char total_text[32];
        format_bytes(total_text, sizeof total_text, total_bytes);
        (void)std::snprintf(field, sizeof field, "%s of %s", done_text, total_text);
        append_field(line, length, limit, field);
        append_field(line, length, limit, speed_text);
        if (speed > 0) {
            char left[32];
            format_duration(left, sizeof left, (total_bytes - done_bytes) / speed);
            (void)std::snprintf(field, sizeof field, "%s left", left);
            append_field(line, length, limit, field);
        }
    } else {
        append_field(line, length, limit, done_text);
        append_field(line, length, limit, speed_text);
    }
    return length;
}
