#include "read_input.hpp"

#include <cerrno>

#include "progress.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
// Windows' C runtime reads a pipe or a console for what it holds; there is no waiting with a
// timeout on an anonymous pipe, and a stalled input shows the line as last drawn.
void wait_for_bytes(int /*descriptor*/) {}

std::ptrdiff_t read_once(int descriptor, std::uint8_t* buffer, std::size_t size) {
    return _read(descriptor, buffer, static_cast<unsigned>(size));
}
#else
// Waits until the input has bytes (or its end, or an error) for the read to take, redrawing
// the progress line whenever a redraw falls due meanwhile.
void wait_for_bytes(int descriptor) {
    for (int wait = progress_milliseconds_to_redraw(); wait >= 0;
         wait = progress_milliseconds_to_redraw()) {
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = poll(&watched, 1, wait);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return;  // the read finds the bytes, the end or the error
        }
        if (ready == 0) {
            progress_redraw();
        }
    }
}

std::ptrdiff_t read_once(int descriptor, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = read(descriptor, buffer, size);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}
#endif

}  // namespace

std::ptrdiff_t read_input(std::FILE* input, std::uint8_t* buffer, std::size_t size,
                          bool may_stall) {
#if defined(_WIN32)
    const int descriptor = _fileno(input);
#else
    const int descriptor = fileno(input);
#endif
    if (may_stall) {
        wait_for_bytes(descriptor);
    }
    errno = 0;
    return read_once(descriptor, buffer, size);
}
