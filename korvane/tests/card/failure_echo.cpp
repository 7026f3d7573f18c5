// The tests capture standard output to assert what the program prints, and GoogleTest
// reports on standard output too: echo every failure to standard error so none is lost.

#include <cstdio>

#include <gtest/gtest.h>

namespace {

class FailureEcho : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?",
                     result.line_number(), result.summary());
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho);
    return true;
}();

}  // namespace
