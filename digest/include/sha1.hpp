// SHA-1 message digest (FIPS 180-4), streamed: one message at a time per process.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t SHA1_BLOCK_SIZE = 64;
inline constexpr std::uint32_t SHA1_DIGEST_SIZE = 20;

// Starts a new message.
void sha1_reset();

// Appends `length` bytes to the message. The bytes are consumed: complete blocks may be
// compressed where they lie and rewritten, so the caller must not read them afterwards.
// `data` may start at any byte address.
void sha1_absorb(std::uint8_t* data, std::uint32_t length);

// Pads the message and writes its 20-byte digest to `digest`. Call sha1_reset before the next
// message.
void sha1_finish(std::uint8_t* digest);
