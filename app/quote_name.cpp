#include "quote_name.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The length of the UTF-8 sequence at `s`, with its code point in `code`; 0 where `s` starts
// no well-formed sequence (stray or missing continuation bytes, overlong forms, past
// U+10FFFF) or is the end. Surrogates are taken as code points: Windows names hold unpaired
// ones, which the driver hands over in UTF-8's form.
std::size_t decode(const unsigned char* s, std::uint32_t& code) {
    const unsigned lead = s[0];
    std::size_t length = 0;
    std::uint32_t least = 0;  // the smallest code point that needs this many bytes
    if (lead >= 0x01 && lead < 0x80) {
        code = lead;
        return 1;
    }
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
    return code < least || code > 0x10FFFF ? 0 : length;
}

// The length of one visible character at `s`, or 0 where `s` starts a hidden one (the table:
// the controls, C0, DEL and C1, among them; surrogates too) or anything decode refuses.
std::size_t visible_character(const unsigned char* s) {
    std::uint32_t code = 0;
    const std::size_t length = decode(s, code);
    return length != 0 && !is_hidden(code) ? length : 0;
}

enum class quoting { none, single, escaped };

// How a name must be written, given which of its ASCII characters stand as they are, and
// which names only the escaped form will do for (`escapes_only`, or nullptr for none).
quoting quoting_needed(const unsigned char* s, bool (*plain)(const unsigned char* at),
                       bool (*escapes_only)(const unsigned char* s)) {
    if (*s == 0) {
        return quoting::single;  // nothing between the separators would show
    }
    if (escapes_only != nullptr && escapes_only(s)) {
        return quoting::escaped;
    }
    quoting needed = quoting::none;
    for (const unsigned char* at = s; *at != 0;) {
        const std::size_t length = visible_character(at);
        if (length == 0) {
            return quoting::escaped;
        }
        if (!plain(at)) {
            needed = quoting::single;
        }
        at += length;
    }
    return needed;
}

void put(text_writer* out, const char* text) {
    out(text, std::strlen(text));
}

// bash: '...' and $'...'.

bool bash_plain(const unsigned char* at) {
    return *at >= 0x80 || is_shell_plain(*at);
}

// Big5, GBK and Shift_JIS take 0x5C, the backslash, as the second byte of a character: in
// such a locale, bash reads a byte from 0x80 up and the backslash after it as one character,
// so a name with a backslash anywhere after such a byte is written in ASCII alone.
bool backslash_after_high_byte(const unsigned char* s) {
    const auto* high = s;
    while (*high != 0 && *high < 0x80) {
        ++high;
    }
    return *high != 0 && std::strchr(reinterpret_cast<const char*>(high), '\\') != nullptr;
}

void write_escaped_byte(text_writer* out, unsigned char byte) {
    // \a \b \t \n \v \f \r are bytes 7 to 13.
    constexpr char NAMED[] = "abtnvfr";
    char escape[5] = {'\\', 0, 0, 0, 0};
    if (byte >= '\a' && byte <= '\r') {
        escape[1] = NAMED[byte - '\a'];
    } else {
        // Always three octal digits, so a digit after it cannot be read as part of it; bytes,
        // not \u, so that bash reads back the same bytes in any locale.
        escape[1] = static_cast<char>('0' + (byte >> 6));
        escape[2] = static_cast<char>('0' + (byte >> 3 & 7));
        escape[3] = static_cast<char>('0' + (byte & 7));
    }
    put(out, escape);
}

void write_bash_single_quoted(text_writer* out, const unsigned char* s) {
    out("'", 1);
    for (const unsigned char* at = s; *at != 0; ++at) {
        if (*at == '\'') {
            put(out, "'\\''");  // out of the quotes, an escaped quote, back in
        } else {
            out(reinterpret_cast<const char*>(at), 1);
        }
    }
    out("'", 1);
}

// ASCII alone, every byte from 0x80 up escaped: the form reads back as the same bytes in any
// locale bash runs in, whatever its multibyte characters.
void write_bash_escaped(text_writer* out, const unsigned char* s) {
    put(out, "$'");
    while (*s != 0) {
        const std::size_t length = visible_character(s);
        if (length != 1) {
            // A hidden character's bytes and a visible one's past ASCII, one at a time.
            write_escaped_byte(out, *s++);
            continue;
        }
        if (*s == '\'' || *s == '\\') {
            out("\\", 1);
        }
        out(reinterpret_cast<const char*>(s), length);
        s += length;
    }
    out("'", 1);
}

// PowerShell: '...' and "..." with $([char]0xXXXX) for each UTF-16 unit of a hidden character.
// PowerShell takes the typographic quotes as quotes too, and a comma, a leading dash or @ as
// syntax.

bool is_powershell_single_quote(std::uint32_t code) {
    return code == '\'' || (code >= 0x2018 && code <= 0x201B);
}

bool is_powershell_double_quote(std::uint32_t code) {
    return code == '"' || (code >= 0x201C && code <= 0x201E);
}

bool powershell_plain(const unsigned char* at) {
    std::uint32_t code = 0;
    (void)decode(at, code);
    if (code >= 0x80) {
        return !is_powershell_single_quote(code) && !is_powershell_double_quote(code) &&
               !(code >= 0x2013 && code <= 0x2015);  // dashes it reads as '-'
    }
    const unsigned char c = *at;
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || c == '.' || c == '/' || c == '\\' || c == ':' || c == '_' || c == '+' ||
           c == '=' || c == '%' || c == '-';
}

void write_powershell_single_quoted(text_writer* out, const unsigned char* s) {
    out("'", 1);
    for (const unsigned char* at = s; *at != 0;) {
        std::uint32_t code = 0;
        const std::size_t length = decode(at, code);
        out(reinterpret_cast<const char*>(at), length);
        if (is_powershell_single_quote(code)) {
            out(reinterpret_cast<const char*>(at), length);  // doubled, it stands for itself
        }
        at += length;
    }
    out("'", 1);
}

void write_char_expression(text_writer* out, std::uint32_t unit) {
    constexpr char HEX[] = "0123456789ABCDEF";
    char text[] = "$([char]0x0000)";
    for (int i = 0; i < 4; ++i) {
        text[13 - i] = HEX[unit >> (4 * i) & 0xF];
    }
    put(out, text);
}

void write_powershell_escaped(text_writer* out, const unsigned char* s) {
    out("\"", 1);
    while (*s != 0) {
        std::uint32_t code = 0;
        std::size_t length = decode(s, code);
        if (length == 0) {
            code = *s;  // not UTF-8: the byte as the unit it would be in Latin-1
            length = 1;
        }
        if (length == 1 && code < 0x80 && visible_character(s) != 0) {
            if (code == '`' || code == '$' || code == '"') {
                out("`", 1);
            }
            out(reinterpret_cast<const char*>(s), 1);
        } else if (visible_character(s) != 0) {
            if (is_powershell_double_quote(code)) {
                out("`", 1);
            }
            out(reinterpret_cast<const char*>(s), length);
        } else if (code >= 0x10000) {
            write_char_expression(out, 0xD800 + ((code - 0x10000) >> 10));
            write_char_expression(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            write_char_expression(out, code);
        }
        s += length;
    }
    out("\"", 1);
}

// A shell's three forms: which ASCII characters stand as they are, then '...' and the form with
// escapes.
struct shell_forms {
    bool (*plain)(const unsigned char* at);
    bool (*escapes_only)(const unsigned char* s);
    void (*single_quoted)(text_writer* out, const unsigned char* s);
    void (*escaped)(text_writer* out, const unsigned char* s);
};

constexpr shell_forms BASH = {bash_plain, backslash_after_high_byte, write_bash_single_quoted,
                              write_bash_escaped};
constexpr shell_forms POWERSHELL = {powershell_plain, nullptr, write_powershell_single_quoted,
                                    write_powershell_escaped};

// `name` in the least form of `forms` that it needs, `at_least` the least that will do.
void write_in(const shell_forms& forms, quoting at_least, text_writer* out, const char* name) {
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    quoting needed = quoting_needed(s, forms.plain, forms.escapes_only);
    if (needed == quoting::none) {
        needed = at_least;
    }
    switch (needed) {
        case quoting::none:
            put(out, name);
            break;
        case quoting::single:
            forms.single_quoted(out, s);
            break;
        case quoting::escaped:
            forms.escaped(out, s);
            break;
    }
}

}  // namespace

void write_name_for_bash(text_writer* out, const char* name) {
    write_in(BASH, quoting::none, out, name);
}

void write_name_for_powershell(text_writer* out, const char* name) {
    // --% alone stops PowerShell's parsing of the rest of the line, though its characters are
    // plain elsewhere.
    write_in(POWERSHELL, std::strcmp(name, "--%") == 0 ? quoting::single : quoting::none, out,
             name);
}

void write_name(text_writer* out, const char* name) {
#if defined(_WIN32)
    write_name_for_powershell(out, name);
#else
    write_name_for_bash(out, name);
#endif
}
