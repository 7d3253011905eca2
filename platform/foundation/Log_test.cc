/*
 * Checks the line format through a temporary sink, and the masking of long, short, empty and
 * non-ASCII texts.
 */
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(Log, LinesGoToTheInstalledSinkWithLevelAndSubject) {
  std::vector<std::string> lines;
  Log::Sink previous =
      Log::setSink([&](Log::Level, const std::string& line) { lines.push_back(line); });
  Log::info("AppDelegate", "booking query sent");
  Log::error("PostDataRequest", "no reply");
  // The sink holds a reference to the local vector, so it must be out before the test returns.
  Log::setSink(previous);
  EXPECT_EQ(lines, (std::vector<std::string>{"I AppDelegate: booking query sent",
                                             "E PostDataRequest: no reply"}));
}

TEST(Log, PhoneNumbersKeepOnlyTheirLastFourCharacters) {
  EXPECT_EQ(Log::maskedPhone("13912345678"), "*******5678");
  EXPECT_EQ(Log::maskedPhone("5678"), "****");
  EXPECT_EQ(Log::maskedPhone(""), "");
  // Seven UTF-16 units give three stars; counting the eleven UTF-8 bytes would give seven.
  EXPECT_EQ(Log::maskedPhone("号码12345"), "***2345");
}

}  // namespace
}  // namespace platform
