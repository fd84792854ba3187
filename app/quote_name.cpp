#include "quote_name.hpp"

#include <cstddef>
#include <cstdint>

namespace {

// The length of the valid UTF-8 sequence for one printable character at `s`, or 0 when `s`
// starts a control character (C0, DEL, C1), a sequence that is not valid UTF-8 (stray or
// missing continuation bytes, overlong forms, surrogates, past U+10FFFF), or the end.
std::size_t printable_character(const unsigned char* s) {
    const unsigned lead = s[0];
    if (lead >= 0x20 && lead < 0x7F) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;  // the smallest code point that needs this many bytes
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
        least = 0x10000;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0U) != 0x80) {  // the terminating zero stops here too
            return 0;
        }
        code = code << 6 | (s[i] & 0x3FU);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1_control = code >= 0x80 && code <= 0x9F;  // terminals obey these too
    if (code < least || code > 0x10FFFF || surrogate || c1_control) {
        return 0;
    }
    return length;
}

bool is_ordinary(const unsigned char* s) {
    while (*s != 0) {
        const std::size_t length = printable_character(s);
        if (length == 0) {
            return false;
        }
        s += length;
    }
    return true;
}

void write_escaped_byte(std::FILE* stream, unsigned char byte) {
    // \a \b \t \n \v \f \r are bytes 7 to 13.
    constexpr char NAMED[] = "abtnvfr";
    if (byte >= '\a' && byte <= '\r') {
        (void)std::fputc('\\', stream);
        (void)std::fputc(NAMED[byte - '\a'], stream);
        return;
    }
    // Always three octal digits, so a digit after it cannot be read as part of it.
    (void)std::fprintf(stream, "\\%03o", static_cast<unsigned>(byte));
}

}  // namespace

// Results of writes to stderr are not checked: a diagnostic that cannot be written changes
// nothing, and the exit status still tells.
void write_name(std::FILE* stream, const char* name) {
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    // An empty name would leave nothing between the separators: quoted, it shows.
    if (*s == 0) {
        (void)std::fputs("''", stream);
        return;
    }
    if (is_ordinary(s)) {
        (void)std::fputs(name, stream);
        return;
    }
    (void)std::fputs("$'", stream);
    while (*s != 0) {
        const std::size_t length = printable_character(s);
        if (length == 0) {
            write_escaped_byte(stream, *s++);
            continue;
        }
        if (*s == '\'' || *s == '\\') {
            (void)std::fputc('\\', stream);
        }
        (void)std::fwrite(s, 1, length, stream);
        s += length;
    }
    (void)std::fputc('\'', stream);
}
