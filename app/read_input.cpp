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
// the progress line whenever a redraw falls due meanwhile. Without a line there is nothing to
// redraw, and the read may wait itself, unless `must_wait`: the input said it has nothing yet.
void wait_for_bytes(int descriptor, bool must_wait = false) {
    for (;;) {
        const int wait = progress_milliseconds_to_redraw();  // -1: no line, and no bound
        if (wait < 0 && !must_wait) {
            return;
        }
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

// A read interrupted by a signal is made again; so is one of a non-blocking input (inherited,
// or shared through /dev/fd/N where the system does not reopen it) that has nothing yet, once
// it has.
std::ptrdiff_t read_once(int descriptor, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = read(descriptor, buffer, size);
        if (count >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return count;
        }
        if (errno != EINTR) {
            wait_for_bytes(descriptor, true);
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
