// Names in messages, over every code point there is: escaped exactly where Unicode's own data
// say (read here from Debian's unicode-data, apart from the table the build holds), every
// other character left as it is, and each escaped form read back by bash as the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_runner.hpp"
#include "quote_name.hpp"

namespace {

constexpr std::uint32_t LAST_CODE_POINT = 0x10FFFF;
const char* const UNICODE_DATA = "/usr/share/unicode";

// UTF-8's encoding of `code`, surrogates included, which UTF-8 itself leaves out.
std::string encoded(std::uint32_t code) {
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | code >> 6);
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | code >> 12);
        bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | code >> 18);
        bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

std::string collected;

void collect(const char* bytes, std::size_t count) {
    collected.append(bytes, count);
}

std::string shown_as(const std::string& name,
                     void (*write)(text_writer*, const char*) = write_name_for_bash) {
    collected.clear();
    write(collect, name.c_str());
    return collected;
}

// Each code point's general category ("Cn" where UnicodeData.txt has none), and whether it is
// a Default_Ignorable_Code_Point; false where the files are not there.
bool read_unicode(std::vector<std::string>& category, std::vector<bool>& ignorable) {
    std::ifstream data(std::string(UNICODE_DATA) + "/UnicodeData.txt");
    std::ifstream derived(std::string(UNICODE_DATA) + "/DerivedCoreProperties.txt");
    if (!data || !derived) {
        return false;
    }
    category.assign(LAST_CODE_POINT + 1, "Cn");
    ignorable.assign(LAST_CODE_POINT + 1, false);
    std::uint32_t first = 0;
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ';');) {
            fields.push_back(field);
        }
        const auto code = static_cast<std::uint32_t>(std::stoul(fields[0], nullptr, 16));
        if (fields[1].find(", First>") != std::string::npos) {
            first = code;
            continue;
        }
        const bool last = fields[1].find(", Last>") != std::string::npos;
        for (std::uint32_t c = last ? first : code; c <= code; ++c) {
            category[c] = fields[2];
        }
    }
    for (std::string line; std::getline(derived, line);) {
        const std::size_t semicolon = line.find(';');
        if (line.empty() || line[0] == '#' || semicolon == std::string::npos ||
            line.find("Default_Ignorable_Code_Point", semicolon) == std::string::npos) {
            continue;
        }
        const std::string bounds = line.substr(0, semicolon);
        const auto low = static_cast<std::uint32_t>(std::stoul(bounds, nullptr, 16));
        const std::size_t dots = bounds.find("..");
        const auto high =
            dots == std::string::npos
                ? low
                : static_cast<std::uint32_t>(std::stoul(bounds.substr(dots + 2), nullptr, 16));
        for (std::uint32_t c = low; c <= high; ++c) {
            ignorable[c] = true;
        }
    }
    return true;
}

TEST(Names, EveryCodePointAsUnicodeSaysAndReadBackByBash) {
    std::vector<std::string> category;
    std::vector<bool> ignorable;
    if (!read_unicode(category, ignorable)) {
        GTEST_SKIP() << "no Unicode data in " << UNICODE_DATA << " (Debian: unicode-data)";
    }
    std::string script;
    std::string expected;
    std::size_t escaped = 0;
    std::size_t failures = 0;
    for (std::uint32_t code = 1; code <= LAST_CODE_POINT && failures < 20; ++code) {
        const std::string& cat = category[code];
        const bool hidden = ignorable[code] || cat == "Cc" || cat == "Cf" || cat == "Cs" ||
                            cat == "Co" || cat == "Cn" || cat == "Zl" || cat == "Zp" ||
                            (cat == "Zs" && code != 0x20);
        // Appended a piece at a time: GCC 12 takes "x" + std::string for an overlapping copy
        // (-Wrestrict, its bug 105329).
        std::string name = "x";
        name += encoded(code);
        name += 'y';
        const std::string shown = shown_as(name);
        if (hidden) {
            const bool ok =
                shown.rfind("$'", 0) == 0 && shown.find(encoded(code)) == std::string::npos;
            EXPECT_TRUE(ok) << "U+" << std::hex << code << " (" << cat << ") shown as " << shown;
            failures += ok ? 0 : 1;
            ++escaped;
        } else if (code >= 0x80) {
            // A letter, mark, number, punctuation or symbol past ASCII: as it is.
            EXPECT_EQ(shown, name) << "U+" << std::hex << code << " (" << cat << ")";
            failures += shown == name ? 0 : 1;
        }
        if (shown != name) {
            script += "printf '%s\\0' " + shown + "\n";
            expected += name + '\0';
        }
    }
    ASSERT_EQ(failures, 0U);
    EXPECT_GT(escaped, 900000U) << "fewer escaped code points than Unicode 15 has";
    // A file of this run's own: runs at once must not share one.
    char path[] = "/tmp/sha1digest-names-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    const std::string read_back = output_of({"bash", path});
    (void)std::remove(path);
    EXPECT_TRUE(read_back == expected)
        << "bash read " << read_back.size() << " bytes back, not " << expected.size();
}

TEST(Names, OverlongFormsAreBytesNotCharacters) {
    // A longer form than a code point needs is not UTF-8: taken as the character it spells, '/'
    // or 'O' here, it would be written raw, and a lenient terminal would show it so.
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"x\xc0\x80y", "$'x\\300\\200y'"},
        {"x\xc1\xafy", "$'x\\301\\257y'"},
        {"x\xe0\x80\xafy", "$'x\\340\\200\\257y'"},
        {"x\xe0\x81\x8fy", "$'x\\340\\201\\217y'"},
        {"x\xf0\x80\x80\xafy", "$'x\\360\\200\\200\\257y'"},
        {"x\xf0\x8f\xbf\xbfy", "$'x\\360\\217\\277\\277y'"},
        // The shortest forms of the same code points' neighbours stand as they are.
        {"x\xc2\xa9y", "x\xc2\xa9y"},
        {"x\xe0\xa0\x80y", "x\xe0\xa0\x80y"},
        {"x\xf0\x90\x80\x80y", "x\xf0\x90\x80\x80y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_as(c.name), c.shown) << c.shown;
    }
}

// Locales whose multibyte characters take a backslash, and other ASCII, as their second byte:
// each built into `directory` by localedef, its name and charmap; false where it cannot be.
bool make_locale(const std::string& directory, const char* source, const char* charmap,
                 const std::string& name, std::string& why_not) {
    // Shift_JIS is not ASCII-compatible (0x5C is the yen sign), which localedef warns of with
    // status 1 and writes the locale anyway; `locale charmap` tells whether it took.
    (void)output_of({"localedef", "-c", "-i", source, "-f", charmap, directory + "/" + name});
    const std::string said =
        output_of({"env", "LOCPATH=" + directory, "LC_ALL=" + name, "locale", "charmap"});
    if (said != std::string(charmap) + "\n") {
        why_not = "localedef could not build " + name + " (Debian: locales)";
        return false;
    }
    return true;
}

TEST(Names, EscapedFormsReadBackInBig5GbkAndShiftJis) {
    // bash in such a locale reads a byte from 0x80 up and a backslash after it as one
    // character: a raw multibyte character before an escape would close the quote early.
    char directory[] = "/tmp/sha1digest-locales-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const struct {
        const char* source;
        const char* charmap;
        const char* name;
    } locales[] = {
        {"zh_TW", "BIG5", "zh_TW.BIG5"},
        {"zh_CN", "GBK", "zh_CN.GBK"},
        {"ja_JP", "SHIFT_JIS", "ja_JP.SJIS"},
    };
    // 中 ends in 0xAD, 表 in 0xA8 (0x95 0x5C in Shift_JIS itself); U+200B is hidden.
    const char* const names[] = {
        "\u4e2d'; echo INJECTED; #\u200b",
        "\u8868\\'; echo INJECTED; #",
        "\u8868\\x",
        "\x95\\'; echo INJECTED; #",
        "\xa4\\ \xa4'$(echo INJECTED)'",
        "\u65e5\u672c\u8a9e \u30d5\u30a1\u30a4\u30eb.txt",
    };
    std::string why_not;
    for (const auto& locale : locales) {
        if (!make_locale(directory, locale.source, locale.charmap, locale.name, why_not)) {
            break;
        }
        for (const char* name : names) {
            const std::string shown = shown_as(name);
            const std::string read_back = output_of({"env", std::string("LOCPATH=") + directory,
                                                     std::string("LC_ALL=") + locale.name, "bash",
                                                     "-c", "printf %s " + shown});
            EXPECT_EQ(read_back, name) << locale.name << ": " << shown;
        }
    }
    (void)output_of({"rm", "-rf", directory});
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
}

TEST(Names, PowerShellFormsAsItsQuotingRulesHaveThem) {
    // Windows' form, held to PowerShell's quoting rules (no PowerShell runs here): plain, '...'
    // with each quote doubled (the typographic ones too, which PowerShell takes as quotes), or
    // "..." with $([char]0xXXXX) for each UTF-16 unit of a hidden character and ` before `, $
    // and ".
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"photo-1.jpg", "photo-1.jpg"},
        {"C:\\Users\\me\\Ελληνικά.txt", "C:\\Users\\me\\Ελληνικά.txt"},
        {"two words", "'two words'"},
        {"it's", "'it''s'"},
        {"it\u2019s", "'it\u2019\u2019s'"},
        {"a,b", "'a,b'"},
        {"-x", "-x"},
        {"--%", "'--%'"},
        {"@x", "'@x'"},
        {"$HOME;&|()`#", "'$HOME;&|()`#'"},
        {"", "''"},
        {"no\nsuch\x1b[31m", "\"no$([char]0x000A)such$([char]0x001B)[31m\""},
        {"evil\u202etxt.exe", "\"evil$([char]0x202E)txt.exe\""},
        {"$x `y` \"z\"\u3164", "\"`$x ``y`` `\"z`\"$([char]0x3164)\""},
        {"\U000E0100tag", "\"$([char]0xDB40)$([char]0xDD00)tag\""},
        {"lone \xed\xa0\x80", "\"lone $([char]0xD800)\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_as(c.name, write_name_for_powershell), c.shown) << c.name;
    }
}

}  // namespace
