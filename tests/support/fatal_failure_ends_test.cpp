// Linked into a test binary, a fatal failure (ASSERT_*) ends the test it happens in, also inside
// a fixture helper: without this, the helper alone returns and the test goes on with what the
// assertion found missing (a null screen), which can end the whole process and hide the results
// of every later test.
#include <gtest/gtest.h>

namespace {

class FatalFailureEndsTest : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    // Caught by the test runner, which ends the test (already reported) and runs the next one.
    if (result.fatally_failed()) throw ::testing::AssertionException(result);
  }
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FatalFailureEndsTest);
  return true;
}();

}  // namespace
