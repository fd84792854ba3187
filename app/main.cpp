// sha1digest FILE: prints the SHA-1 digest of FILE as five space-terminated groups of eight
// lowercase hexadecimal digits. Diagnostics go to standard error; the status is 0 only when the
// whole file was read without changing meanwhile, the line was written and the file closed
// cleanly.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diagnostic.hpp"
#include "file_version.hpp"
#include "long_path.hpp"
#include "progress.hpp"
#include "read_input.hpp"
#include "sha1.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#if defined(SHA1DIGEST_HAVE_POSIX_FADVISE)
#include <fcntl.h>
#endif

namespace {

#if defined(_WIN32)
// Windows hands the narrow main and fopen names through the ANSI code page, which loses every
// character outside it: take the operand as UTF-16 and open it as such, a long one in the form
// that has no length limit.
using native_char = wchar_t;

std::FILE* open_for_reading(const wchar_t* path) {
    return _wfopen(long_path_form(path), L"rb");
}

// The name in UTF-8, for diagnostics, an unpaired surrogate (which a Windows name may hold) in
// UTF-8's form, so that the message shows it escaped rather than as U+FFFD. A command line
// holds at most 32767 UTF-16 units, each at most three bytes of UTF-8 (a surrogate pair is
// four bytes for two units).
const char* name_for_messages(const wchar_t* path) {
    static char utf8[3 * 32767 + 1];
    std::size_t at = 0;
    for (const wchar_t* unit = path; *unit != 0 && at + 4 < sizeof utf8; ++unit) {
        std::uint32_t code = static_cast<std::uint16_t>(*unit);
        const auto next = static_cast<std::uint16_t>(unit[1]);
        if (code >= 0xD800 && code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++unit;
        }
        if (code < 0x80) {
            utf8[at++] = static_cast<char>(code);
        } else if (code < 0x800) {
            utf8[at++] = static_cast<char>(0xC0 | code >> 6);
            utf8[at++] = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8[at++] = static_cast<char>(0xE0 | code >> 12);
            utf8[at++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8[at++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8[at++] = static_cast<char>(0xF0 | code >> 18);
            utf8[at++] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8[at++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8[at++] = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    utf8[at] = '\0';
    return utf8;
}
#else
using native_char = char;

std::FILE* open_for_reading(const char* path) {
    return std::fopen(path, "rb");
}

const char* name_for_messages(const char* path) {
    return path;
}
#endif

// Tells the kernel the file is read once from start to end, so that it reads further ahead of
// the loop on a file that is not cached. Only a hint: whatever it answers (a FIFO refuses it),
// the reads go on as before.
void advise_sequential(std::FILE* input) {
#if defined(SHA1DIGEST_HAVE_POSIX_FADVISE)
    (void)posix_fadvise(fileno(input), 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    (void)input;
#endif
}

constexpr std::size_t READ_CHUNK_SIZE = 16384;
// A regular file is read in whole chunks: each is then whole blocks, which the engine compresses
// where they lie in the page-aligned buffer. A short read (a pipe's) leaves bytes pending, and
// the blocks after them unaligned.
static_assert(READ_CHUNK_SIZE % SHA1_BLOCK_SIZE == 0, "a whole chunk must be whole blocks");

// Page-aligned: the kernel copies file data into it fastest.
alignas(4096) std::uint8_t read_buffer[READ_CHUNK_SIZE];

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = 1;
constexpr int STATUS_USAGE = 2;

// A diagnostic on standard error (diagnostic.hpp). If even that cannot be written, the exit
// status still says what happened, so its result is not checked.
void report(const native_char* path, const char* reason) {
    diagnostic_add("sha1digest: ");
    diagnostic_add_name(name_for_messages(path));
    diagnostic_add(": ");
    diagnostic_add(reason);
    diagnostic_send();
}

void report(const native_char* path, int error) {
    report(path, std::strerror(error));
}

// One file a run: a glob that matched several must not pass for having digested them all.
// Said once, naming the first ignored; the run goes on as without them.
void report_ignored(const native_char* first, int count) {
    if (count == 1) {
        diagnostic_add("sha1digest: extra operand ignored: ");
    } else {
        char counted[64];
        (void)std::snprintf(counted, sizeof counted,
                            "sha1digest: %d extra operands ignored, the first: ", count);
        diagnostic_add(counted);
    }
    diagnostic_add_name(name_for_messages(first));
    diagnostic_send();
}

// Ends a run that prints no digest: the reason is what gets reported, not how closing went.
int give_up(std::FILE* input, const native_char* path, const char* reason) {
    report(path, reason);
    (void)std::fclose(input);
    return STATUS_FAILURE;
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

int run(int argc, native_char** argv) {
    if (argc < 2) {
        diagnostic_add("usage: sha1digest FILE");
        diagnostic_send();
        return STATUS_USAGE;
    }
    // The operand is a path even when it starts with a dash: there are no options.
    const native_char* path = argv[1];
    if (argc > 2) {
        report_ignored(argv[2], argc - 2);
    }

    std::FILE* input = open_for_reading(path);
    if (input == nullptr) {
        report(path, errno);
        return STATUS_FAILURE;
    }

    // Taken once before the first read and once at the end, so the loop carries no cost.
    file_version opened;
    if (!read_file_version(input, opened)) {
        return give_up(input, path, std::strerror(errno));
    }
    advise_sequential(input);
    sha1_reset();
#if defined(_WIN32)
    progress_begin(opened.regular ? opened.size : 0, _fileno(input));
#else
    progress_begin(opened.regular ? opened.size : 0, fileno(input));
#endif
    int read_error = 0;
    for (;;) {
        const std::ptrdiff_t count =
            read_input(input, read_buffer, READ_CHUNK_SIZE, !opened.regular);
        if (count < 0) {
            read_error = errno != 0 ? errno : EIO;
            break;
        }
        sha1_absorb(read_buffer, static_cast<std::uint32_t>(count));
        progress_advance(static_cast<std::size_t>(count));
        if (count == 0) {
            break;
        }
    }
    file_version at_end;
    if (read_error == 0 && !read_file_version(input, at_end)) {
        read_error = errno;
    }
    // The terminal shows the digest line or a diagnostic, never a progress line beside it.
    progress_end();
    // A digest of part of a file, or of bytes from two versions of it, would be a wrong answer:
    // print none.
    if (read_error != 0) {
        return give_up(input, path, std::strerror(read_error));
    }
    if (file_changed(opened, at_end)) {
        return give_up(input, path, "file changed as it was read");
    }

    sha1_finish(read_buffer);
    int status = STATUS_OK;
    if (const int write_error = write_digest_line(read_buffer); write_error != 0) {
        diagnostic_add("sha1digest: write error: ");
        diagnostic_add(std::strerror(write_error));
        diagnostic_send();
        status = STATUS_FAILURE;
    }
    errno = 0;
    if (std::fclose(input) != 0) {
        report(path, errno != 0 ? errno : EIO);
        status = STATUS_FAILURE;
    }
    return status;
}

}  // namespace

#if defined(_WIN32)
// The C runtime's wide parse of the command line, the one a wmain would be given. main asks
// for it itself because not every MinGW-w64 toolchain can build a wmain program (-municode).
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              void* startup_info);

int main() {
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** env = nullptr;
    int startup_info = 0;  // the new-mode flag of the runtime's _startupinfo, left at 0
    if (__wgetmainargs(&argc, &argv, &env, 0, &startup_info) < 0 || argv == nullptr) {
        diagnostic_add("sha1digest: cannot read the command line");
        diagnostic_send();
        return STATUS_FAILURE;
    }
    return run(argc, argv);
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
