// sha1digest FILE: prints the SHA-1 digest of FILE as five space-terminated groups of eight
// lowercase hexadecimal digits. Diagnostics go to standard error; the status is 0 only when the
// whole file was read, the line was written and the file closed cleanly.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sha1.hpp"

namespace {

constexpr std::size_t READ_CHUNK_SIZE = 16384;
static_assert(READ_CHUNK_SIZE % SHA1_BLOCK_SIZE == 0,
              "whole chunks must leave nothing pending in the engine");

// Page-aligned: the kernel copies file data into it fastest.
alignas(4096) std::uint8_t read_buffer[READ_CHUNK_SIZE];

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = 1;
constexpr int STATUS_USAGE = 2;

// A diagnostic on standard error. If even that cannot be written, the exit status still says
// what happened, so its result is not checked.
void report(const char* subject, int error) {
    (void)std::fprintf(stderr, "sha1digest: %s: %s\n", subject, std::strerror(error));
}

// Writes the digest line and flushes it, so that a full disk or a closed standard output is
// seen here rather than lost at exit. Returns 0, or the errno of the failed write.
int write_digest_line(const std::uint8_t* digest) {
    errno = 0;
    for (unsigned k = 0; k < SHA1_DIGEST_SIZE; k += 4) {
        std::printf("%02x%02x%02x%02x ", digest[k], digest[k + 1], digest[k + 2], digest[k + 3]);
    }
    std::putchar('\n');
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        (void)std::fputs("usage: sha1digest FILE\n", stderr);
        return STATUS_USAGE;
    }
    // The operand is a path even when it starts with a dash: there are no options.
    const char* path = argv[1];

    std::FILE* input = std::fopen(path, "rb");
    if (input == nullptr) {
        report(path, errno);
        return STATUS_FAILURE;
    }

    sha1_reset();
    int read_error = 0;
    while (std::feof(input) == 0) {
        errno = 0;
        const std::size_t count = std::fread(read_buffer, 1, READ_CHUNK_SIZE, input);
        sha1_absorb(read_buffer, static_cast<std::uint32_t>(count));
        if (std::ferror(input) != 0) {
            read_error = errno != 0 ? errno : EIO;
            break;
        }
    }
    if (read_error != 0) {
        // A digest of part of a file would be a wrong answer: print none.
        report(path, read_error);
        (void)std::fclose(input);  // the read error is what gets reported
        return STATUS_FAILURE;
    }

    sha1_finish(read_buffer);
    int status = STATUS_OK;
    if (const int write_error = write_digest_line(read_buffer); write_error != 0) {
        (void)std::fprintf(stderr, "sha1digest: write error: %s\n", std::strerror(write_error));
        status = STATUS_FAILURE;
    }
    errno = 0;
    if (std::fclose(input) != 0) {
        report(path, errno != 0 ? errno : EIO);
        status = STATUS_FAILURE;
    }
    return status;
}
