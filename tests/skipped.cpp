// Each skipped test's reason, kept for the run's summary (skipped_summary.cmake, which CTest runs
// after every other test): a run that tested less must not pass for one that tested all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class skip_recorder : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult& result = *info.result();
        if (!result.Skipped()) {
            return;
        }
        std::string reason;
        for (int i = 0; i < result.total_part_count(); ++i) {
            if (result.GetTestPartResult(i).skipped()) {
                reason = result.GetTestPartResult(i).message();
            }
        }
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        std::string file = name;
        for (char& c : file) {
            c = c == '/' ? '_' : c;
        }
        std::error_code ignored;
        std::filesystem::create_directories(SHA1DIGEST_SKIPPED_DIR, ignored);
        std::ofstream(std::string(SHA1DIGEST_SKIPPED_DIR) + "/" + file, std::ios::app)
            << name << ": " << reason << "\n";
    }
};

// Before main: the listener is in place before the first test starts. Only the allocation can
// throw, where a test program could not start anyway.
// NOLINTNEXTLINE(cert-err58-cpp)
const bool RECORDING = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new skip_recorder);
    return true;
}();

}  // namespace
