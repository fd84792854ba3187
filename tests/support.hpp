// Helpers shared by the test programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch.hpp"

// Lowercase hexadecimal, two digits a byte, no separators.
std::string to_hex(const std::uint8_t* bytes, std::size_t count);
std::vector<std::uint8_t> from_hex(const std::string& hex);

// The test pattern: byte i of a message is pattern_byte(i). Expected digests of pattern
// messages were computed once with sha1sum.
std::uint8_t pattern_byte(std::uint64_t index);
void fill_pattern(std::uint8_t* bytes, std::size_t count, std::uint64_t first_index);
std::vector<std::uint8_t> pattern(std::size_t count);

struct test_vector {
    std::size_t length;  // bytes
    std::vector<std::uint8_t> message;
    std::string digest;  // lowercase hexadecimal
};

// The vectors of a NIST SHAVS response file in the test data directory.
std::vector<test_vector> load_vectors(const std::string& file_name);
std::vector<test_vector> load_all_vectors();

// Whether this processor runs `c`: dispatch's answer, but for RISC-V's Zbb, which Linux reports
// only from 6.5 and Debian 12's qemu-user not at all; there the processor is made to run one Zbb
// instruction.
bool runnable_here(const compression& c);
