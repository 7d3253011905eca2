#include "app/shell/BlockedUsers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/Interesting.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

using nlohmann::json;

TEST(BlockedUsers, BlockStoresNameAndBlankHeadAsSpaceAndMarksHavePB) {
  platform::test::ScopedTemporaryHome home;
  EXPECT_EQ(BlockedUsers::list(), json::object());
  BlockedUsers::block(57, "Ann", "  ");
  // Written through: a fresh read of the file sees it.
  platform::UserDefaults reread(platform::UserDefaults::standardPath());
  EXPECT_EQ(reread.objectForKey("pbDict"), (json{{"57", {"Ann", " "}}}));
  EXPECT_EQ(reread.objectForKey("havePB"), "1");
  EXPECT_TRUE(BlockedUsers::isBlocked(57));
  EXPECT_TRUE(BlockedUsers::isBlocked("57"));
  EXPECT_FALSE(BlockedUsers::isBlocked(58));

  // A second block of the same user replaces the entry.
  BlockedUsers::block(57, "Annie", "h.png");
  EXPECT_EQ(BlockedUsers::list(), (json{{"57", {"Annie", "h.png"}}}));

  // havePB is taken once.
  EXPECT_TRUE(BlockedUsers::takeHavePB());
  EXPECT_FALSE(BlockedUsers::takeHavePB());

  // Releasing the last entry leaves an empty list stored, and writes no havePB.
  BlockedUsers::release(57);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPbDict), json::object());
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kHavePB).is_null());
}

TEST(Interesting, FilledByKey) {
  auto tags = Interesting::modelArrWithDics(
      json::array({{{"interestId", 3}, {"interestLabel", "旅行"}, {"other", 1}}, 7}));
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]->interestId, 3);
  EXPECT_EQ(tags[0]->interestLabel, "旅行");
  EXPECT_TRUE(tags[0]->interestIcon.is_null());
}

}  // namespace
