#include "quote_name.hpp"

#include <cstddef>
#include <cstdint>

namespace {

struct code_point_range {
    std::uint32_t first;
    std::uint32_t last;
};

// Drawn as nothing or as a blank, or moving the text around them (the bidirectional controls),
// or ending a line in a log viewer: the default-ignorable code points, the control, format,
// surrogate, private-use and unassigned ones, and the separators but the space.
#include "hidden_characters.inc"

bool is_hidden(std::uint32_t code) {
    std::size_t low = 0;
    std::size_t high = sizeof HIDDEN_CHARACTERS / sizeof HIDDEN_CHARACTERS[0];
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (code > HIDDEN_CHARACTERS[middle].last) {
            low = middle + 1;
        } else if (code < HIDDEN_CHARACTERS[middle].first) {
            high = middle;
        } else {
            return true;
        }
    }
    return false;
}

// What a shell reads as itself outside quotes: anything else in a name (a space, a quote, a
// glob, a redirection, # or ~) is quoted.
bool is_shell_plain(unsigned char c) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || c == '%' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' ||
           c == ':' || c == '=' || c == '@' || c == '_';
}

// The length of the valid UTF-8 sequence for one visible character at `s`, or 0 when `s`
// starts a control character (C0, DEL, C1) or another hidden one (the table above), a sequence
// that is not valid UTF-8 (stray or missing continuation bytes, overlong forms, surrogates,
// past U+10FFFF), or the end.
std::size_t visible_character(const unsigned char* s) {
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
    // Surrogates and the C1 controls, which terminals obey too, are in the table.
    if (code < least || code > 0x10FFFF || is_hidden(code)) {
        return 0;
    }
    return length;
}

enum class quoting { none, single, escaped };

quoting quoting_needed(const unsigned char* s) {
    if (*s == 0) {
        return quoting::single;  // nothing between the separators would show
    }
    quoting needed = quoting::none;
    while (*s != 0) {
        const std::size_t length = visible_character(s);
        if (length == 0) {
            return quoting::escaped;
        }
        if (length == 1 && !is_shell_plain(*s)) {
            needed = quoting::single;
        }
        s += length;
    }
    return needed;
}

void write_escaped_byte(std::FILE* stream, unsigned char byte) {
    // \a \b \t \n \v \f \r are bytes 7 to 13.
    constexpr char NAMED[] = "abtnvfr";
    if (byte >= '\a' && byte <= '\r') {
        (void)std::fputc('\\', stream);
        (void)std::fputc(NAMED[byte - '\a'], stream);
        return;
    }
    // Always three octal digits, so a digit after it cannot be read as part of it; bytes, not
    // \u, so that bash reads back the same bytes in any locale.
    (void)std::fprintf(stream, "\\%03o", static_cast<unsigned>(byte));
}

void write_single_quoted(std::FILE* stream, const unsigned char* s) {
    (void)std::fputc('\'', stream);
    for (; *s != 0; ++s) {
        if (*s == '\'') {
            (void)std::fputs("'\\''", stream);  // out of the quotes, an escaped quote, back in
        } else {
            (void)std::fputc(*s, stream);
        }
    }
    (void)std::fputc('\'', stream);
}

void write_escaped(std::FILE* stream, const unsigned char* s) {
    (void)std::fputs("$'", stream);
    while (*s != 0) {
        const std::size_t length = visible_character(s);
        if (length == 0) {
            // A hidden character's continuation bytes come here too, one at a time.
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

}  // namespace

// Results of writes to stderr are not checked: a diagnostic that cannot be written changes
// nothing, and the exit status still tells.
void write_name(std::FILE* stream, const char* name) {
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    switch (quoting_needed(s)) {
        case quoting::none:
            (void)std::fputs(name, stream);
            break;
        case quoting::single:
            write_single_quoted(stream, s);
            break;
        case quoting::escaped:
            write_escaped(stream, s);
            break;
    }
}
