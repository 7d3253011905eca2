#include "platform/media/SystemSound.h"

#include <gtest/gtest.h>

#include "platform/media/PlayedSounds.h"

namespace platform::media {
namespace {

TEST(SystemSound, PlaysBundleSoundsAndVibratesIntoTheRecord) {
  PlayedSounds::resetForTest();
  auto received = SystemSound::createWithResource("receive_msg", "caf");
  ASSERT_TRUE(received->isValid());
  auto missing = SystemSound::createWithResource("no_such_sound", "caf");
  EXPECT_FALSE(missing->isValid());

  received->play();
  missing->play();
  SystemSound::vibrate();
  const auto entries = PlayedSounds::entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, PlayedSounds::Kind::kSystemSound);
  EXPECT_TRUE(entries[0].path.ends_with("/receive_msg.caf"));
  EXPECT_EQ(entries[1], (PlayedSounds::Entry{PlayedSounds::Kind::kVibration, ""}));
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 1u);
}

}  // namespace
}  // namespace platform::media
