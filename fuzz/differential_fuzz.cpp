// Differential fuzzer: the engine, with every compression this processor can run, against
// OpenSSL's SHA-1. The fuzzer chooses how the message is cut into runs and at which byte
// offsets the runs lie; any difference aborts.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dispatch.hpp"
#include "sha1.hpp"

namespace {

struct run {
    std::size_t length;
    std::size_t offset;  // from a 16-byte aligned address: odd and even addresses alike
};

// The engine's digest of `message` fed as `runs`, each copied to its offset in a scratch
// buffer first (the engine consumes what it is given), the rest of the message in one run.
void engine_digest(const std::vector<std::uint8_t>& message, const std::vector<run>& runs,
                   std::uint8_t* digest) {
    std::vector<std::uint8_t> scratch(message.size() + 32);
    std::uint8_t* aligned =
        scratch.data() + (16 - reinterpret_cast<std::uintptr_t>(scratch.data()) % 16);
    sha1_reset();
    std::size_t done = 0;
    auto feed = [&](std::size_t length, std::size_t offset) {
        if (length > 0) {  // an empty message's data() may be null
            std::memcpy(aligned + offset, message.data() + done, length);
        }
        sha1_absorb(aligned + offset, static_cast<std::uint32_t>(length));
        done += length;
    };
    for (const run& r : runs) {
        feed(std::min(r.length, message.size() - done), r.offset);
    }
    feed(message.size() - done, 1);
    sha1_finish(digest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<run> runs(input.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (run& r : runs) {
        r.length = input.ConsumeIntegralInRange<std::size_t>(0, 300);
        r.offset = input.ConsumeIntegralInRange<std::size_t>(0, 15);
    }
    const std::vector<std::uint8_t> message = input.ConsumeRemainingBytes<std::uint8_t>();

    std::uint8_t expected[EVP_MAX_MD_SIZE];
    unsigned int expected_size = 0;
    if (EVP_Digest(message.data(), message.size(), expected, &expected_size, EVP_sha1(), nullptr) !=
            1 ||
        expected_size != SHA1_DIGEST_SIZE) {
        std::abort();
    }
    for (const compression& c : sha1_compressions()) {
        if (!c.host_can_run) {
            continue;
        }
        sha1_choose_compression(c.compress);
        std::uint8_t actual[SHA1_DIGEST_SIZE];
        engine_digest(message, runs, actual);
        if (std::memcmp(actual, expected, SHA1_DIGEST_SIZE) != 0) {
            std::abort();
        }
    }
    return 0;
}
