/*
 * Renders a quarter-filled ring off screen and probes single pixels, with red for progress and
 * blue for track so that the two cannot be confused.
 */
#include "platform/uikit/CircularProgressView.h"

#include <gtest/gtest.h>

#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::Snapshot;

class CircularProgressViewTest : public platform::uikit::test::ScreenTest {};

TEST_F(CircularProgressViewTest, ArcRunsClockwiseFromTheTopToTheProgress) {
  auto ring = std::make_shared<CircularProgressView>(CGRectMake(0, 0, 100, 100));
  ring->lineWidth = 10;
  ring->progressTintColor = UIColor(1, 0, 0, 1);
  ring->trackTintColor = UIColor(0, 0, 1, 1);
  ring->setProgress(0.25);
  // Out of range on purpose, to see it clamped to 1 before the quarter is set again for the
  // picture.
  ring->setProgress(1.5);
  EXPECT_EQ(ring->progress(), 1);
  ring->setProgress(0.25);

  std::shared_ptr<UIImage> picture = Snapshot::imageOfView(*ring);
  // Pixels read as alpha, red, green, blue from the top byte down.
  auto isRed = [&](int x, int y) { return picture->pixelAt(x, y) == 0xFFFF0000u; };
  auto isBlue = [&](int x, int y) { return picture->pixelAt(x, y) == 0xFF0000FFu; };
  // The ring covers distances 40 to 50 from the centre; this point lies about 43 away.
  EXPECT_TRUE(isRed(50 + 30, 50 - 31));           // between 12 and 3 o'clock
  EXPECT_TRUE(isBlue(50 - 31, 50 + 30));          // between 6 and 9 o'clock: only the track
  EXPECT_EQ(picture->pixelAt(50, 50) >> 24, 0u);  // the middle stays clear

  window->addSubview(ring);
  ring->setFrame(CGRectMake(137, 283, 100, 100));
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("quarter.png")));
}

}  // namespace
