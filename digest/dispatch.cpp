// The one place that knows which processor it runs on.
#include "compress.hpp"

namespace {

const compression COMPRESSIONS[] = {
    {"portable", compress_portable, true},
};

compress_function* chosen = nullptr;

}  // namespace

std::span<const compression> sha1_compressions() {
    return COMPRESSIONS;
}

compress_function* sha1_best_compression() {
    if (chosen == nullptr) {
        for (const compression& c : COMPRESSIONS) {
            if (c.host_can_run) {
                chosen = c.compress;
                break;
            }
        }
    }
    return chosen;
}

void sha1_choose_compression(compress_function* compress) {
    chosen = compress;
}
