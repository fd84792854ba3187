/*
 * Converts between bytes and hexadecimal, generates a reproducible byte pattern, and parses
 * response files of digest vectors. The loader decodes messages with from_hex and keeps digests as
 * text, the form to_hex produces. A file that won't open throws.
 */
#include "support.hpp"

#include <fstream>
#include <stdexcept>

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += DIGITS[bytes[i] >> 4];
        hex += DIGITS[bytes[i] & 15];
    }
    return hex;
}

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Stopping at i + 1 ignores an unpaired last digit: "abc" yields only 0xab.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::uint8_t pattern_byte(std::uint64_t index) {
    // Keeps the top byte of the product's low 32 bits: index 1 gives 0x9e, index 2 gives 0x3c.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(index * 2654435761U) >> 24);
}

// first_index lets a long message be produced in consecutive pieces.
void fill_pattern(std::uint8_t* bytes, std::size_t count, std::uint64_t first_index) {
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = pattern_byte(first_index + i);
    }
}

std::vector<std::uint8_t> pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    fill_pattern(bytes.data(), count, 0);
    return bytes;
}

std::vector<test_vector> load_vectors(const std::string& file_name) {
    const std::string path = std::string(SHA1DIGEST_TEST_DATA) + "/" + file_name;
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<test_vector> vectors;
    test_vector current{};
    std::string line;
    while (std::getline(in, line)) {
        // With CRLF line ends, getline leaves the '\r', which would otherwise end up in the
        // digest.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("Len = ", 0) == 0) {
            // Len counts bits, so 24 becomes 3 bytes. It must precede Msg, which is resized to it.
            current = test_vector{std::stoul(line.substr(6)) / 8, {}, {}};
        } else if (line.rfind("Msg = ", 0) == 0) {
            current.message = from_hex(line.substr(6));
            // A zero-length message is written as "00".
            current.message.resize(current.length);
        } else if (line.rfind("MD = ", 0) == 0) {
            // MD completes a record; lines with other prefixes are skipped.
            current.digest = line.substr(5);
            vectors.push_back(current);
        }
    }
    return vectors;
}

std::vector<test_vector> load_all_vectors() {
    std::vector<test_vector> all = load_vectors("SHA1ShortMsg.rsp");
    for (test_vector& v : load_vectors("SHA1LongMsg.rsp")) {
        all.push_back(std::move(v));
    }
    return all;
}
