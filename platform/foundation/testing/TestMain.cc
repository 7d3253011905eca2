#include <gtest/gtest.h>

// The main of every test program: GoogleTest's, except that a run whose tests passed with at least
// one of them skipped exits with PALVOR_TEST_SKIP_CODE. CTest takes that code alone as a skip
// (palvor_test sets it as the tests' SKIP_RETURN_CODE), so a test that skipped and then failed, or
// whose process ended otherwise on its way out (a crash in a destructor, a sanitizer's report),
// is reported failed.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (RUN_ALL_TESTS() != 0) return 1;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? PALVOR_TEST_SKIP_CODE : 0;
}
