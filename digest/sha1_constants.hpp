// SHA-1's constants (FIPS 180-4, 5.3.1 and 4.2.1): the chaining value a message starts from, and
// the constant added in each quarter of the 80 rounds.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t INITIAL_CHAIN[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                   0xC3D2E1F0};
inline constexpr std::uint32_t ROUND_CONSTANT[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
