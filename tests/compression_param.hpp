// Tests parameterised by compression: every compression built in, named by its own name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dispatch.hpp"
#include "support.hpp"

// GoogleTest looks this name up.
// NOLINTNEXTLINE(readability-identifier-naming)
inline void PrintTo(const compression& c, std::ostream* out) {
    *out << c.name;
}

inline std::string compression_name(const testing::TestParamInfo<compression>& param_info) {
    return param_info.param.name;
}

#define SHA1DIGEST_FOR_EACH_COMPRESSION(suite)                                                  \
    INSTANTIATE_TEST_SUITE_P(                                                                   \
        Each, suite, testing::ValuesIn(sha1_compressions().begin(), sha1_compressions().end()), \
        compression_name)

// Skips, with a message, a test of a compression this processor cannot run.
#define SHA1DIGEST_SKIP_UNLESS_RUNNABLE(c)                                              \
    if (!runnable_here(c)) {                                                            \
        GTEST_SKIP() << "this processor cannot run the " << (c).name << " compression"; \
    }
