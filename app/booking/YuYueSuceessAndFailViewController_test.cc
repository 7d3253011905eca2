/*
 * Drives the booking result page as a user would, through taps on its headers, tags and bar
 * button, against a test server with canned replies. SetUp installs the topic replies before
 * open() puts the page on screen, because the success face asks for its topics as soon as it
 * shows. The tap helpers find views by tag number, and the checks read the page's fields, the
 * requests the server received and the dictionaries gathered in `reported`. A test that needs a
 * second page replaces `page` and shows it again.
 */
#include "app/booking/YuYueSuceessAndFailViewController.h"

#include <gtest/gtest.h>

#include "app/booking/YuYueDingDan.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;
using Result = YuYueSuceessAndFailViewController;

// A father of 0, the default, makes a first-level topic with a second line under its name; another
// father gives a second-level topic with that line empty.
json topic(int64_t id, const std::string& name, int64_t father = 0) {
  return {{"themeId", id},
          {"themeName", name},
          {"themeName1", father ? "" : "Talk"},
          {"fatherId", father}};
}

class ResultPageTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    UIApplication::sharedApplication()->setDelegate(delegate);
    signIn(1001);
    answer(
        Result::kQueryAllPath,
        {{"success", 1}, {"rows", {topic(1, "日常生活"), topic(2, "旅行"), topic(3, "自由聊天")}}});
    // The reply depends on the requested father: 1 has three children, 2 has one, and 3 keeps the
    // no-result reply with null rows, which gives the tests a topic without children.
    server.setHandler(Result::kQueryByFatherPath, [](const testbed::AppServerRequest& request) {
      const std::string father = request.field("fatherId");
      json reply = {{"success", 0}, {"message", "没有查到"}, {"rows", nullptr}};
      if (father == "1") {
        reply = {{"success", 1},
                 {"rows", {topic(11, "美食", 1), topic(12, "运动", 1), topic(13, "电影", 1)}}};
      } else if (father == "2") {
        reply = {{"success", 1}, {"rows", {topic(21, "美国城市", 2)}}};
      }
      return testbed::AppServerReply::json(reply);
    });
    answer(Result::kUpdateThemePath, {{"success", true}});
  }
  // The page's inputs are set before showOnHomeTab, since the page picks its face from isSuccess
  // once shown. The failure face sends no topic request, so only success waits for one. A failing
  // ASSERT here ends this helper, not the test that called it.
  void open(bool success) {
    page->isSuccess = success;
    if (success) {
      page->yuYueDian = YuYueDingDan::objectWithDictionary({{"orderId", 7001}});
      page->chatPeopleId = 2001;
      page->chatPeopleName = "Anna";
      page->selectLocation = NSIndexPath{1, 2};
    }
    // Captures the fixture rather than the page, so reports from successive pages of one test land
    // in the same list.
    page->yuYueSuccess = [this](const json& dic) { reported.push_back(dic); };
    nav = showOnHomeTab(page);
    if (success) {
      ASSERT_TRUE(awaitRequests(Result::kQueryAllPath, 1));
    }
  }
  // Headers are found by offset tag: section 2 is the button tagged 102. Opening a section queries
  // its second-level topics, hence settle() before the caller looks at rows.
  void tapHeader(int64_t section) {
    auto header = TestUser::find<UIButton>(*page->tableView, [section](UIButton& b) {
      return b.tag == Result::kSectionTag + section;
    });
    ASSERT_TRUE(header);
    ASSERT_TRUE(TestUser::tap(*header));
    settle();
  }
  // Index 1 looks for the button tagged 1001. Choosing a tag only changes the page's own state, so
  // nothing is awaited.
  void tapTag(int64_t index) {
    auto tag = TestUser::find<UIButton>(
        *page->tableView, [index](UIButton& b) { return b.tag == Result::kTagTag + index; });
    ASSERT_TRUE(tag);
    ASSERT_TRUE(TestUser::tap(*tag));
  }
  // A missing header, image view or image yields an empty name, so a comparison fails instead of
  // dereferencing null.
  std::string arrow(int64_t section) {
    auto header = page->tableView->headerViewForSection(section);
    auto image =
        header ? std::dynamic_pointer_cast<UIImageView>(header->viewWithTag(Result::kArrowTag))
               : nullptr;
    return image && image->image ? image->image->name() : "";
  }
  bool confirm() {
    auto item = page->navigationItem()->rightBarButtonItem();
    return item && TestUser::tapBarButton(*nav, *item);
  }
  // Form fields are text, so ids compare as strings such as "11"; an index past the last save
  // gives an empty string.
  std::string savedTheme(size_t index) {
    const auto saved = requestsTo(Result::kUpdateThemePath);
    return index < saved.size() ? saved[index].field("themeId") : "";
  }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<Result> page = std::make_shared<Result>();
  std::shared_ptr<UINavigationController> nav;
  std::vector<json> reported;
};

// One long walk in which each step starts from the state the previous one left, so reordering
// steps changes the expected ids and counts.
TEST_F(ResultPageTest, SectionsOpenOneAtATimeAndConfirmSavesTheChosenOrRememberedTopic) {
  open(true);
  EXPECT_EQ(page->titleLabel->text(), "预约成功");
  EXPECT_TRUE(page->navigationItem()->hidesBackButton);
  ASSERT_EQ(page->tableView->numberOfSections(), 3);
  ASSERT_EQ(page->isOpen.size(), 3u);

  // Nothing chosen.
  ASSERT_TRUE(confirm());
  EXPECT_EQ(alertMessage(), "请选择话题");
  shownAlert()->dismissAlert();
  EXPECT_TRUE(requestsTo(Result::kUpdateThemePath).empty());

  tapHeader(0);
  EXPECT_EQ(requestsTo(Result::kQueryByFatherPath)[0].field("fatherId"), "1");
  // The three tags of the section share a single table row.
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 1);
  EXPECT_EQ(arrow(0), "regsiter_rb_pre");
  tapTag(1);
  EXPECT_EQ(page->clickRows, 1);
  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("topics.png")));

  // Opening B closes A and clears A's tag.
  tapHeader(1);
  EXPECT_FALSE(page->isOpen[0]);
  EXPECT_TRUE(page->isOpen[1]);
  // -1 means no tag is chosen. Without this reset the old index 1 would point past the single
  // child of section 1.
  EXPECT_EQ(page->clickRows, -1);
  EXPECT_EQ(page->clickWho, 1);
  EXPECT_EQ(arrow(0), "regsiter_rb");

  // A topic without children opens with no tag row.
  tapHeader(2);
  EXPECT_TRUE(page->isOpen[2]);
  EXPECT_FALSE(page->isOpen[1]);
  EXPECT_EQ(page->tableView->numberOfRowsInSection(2), 0);
  EXPECT_EQ(arrow(2), "regsiter_rb_pre");

  // A tag chosen, then its section closed: the remembered first-level topic is saved.
  tapHeader(0);
  // Index 2 is the topic with id 13. Closing the section drops that choice, so the save below
  // carries the section's own id, 1.
  tapTag(2);
  tapHeader(0);
  EXPECT_TRUE(page->dataArray.empty());
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 0);
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(awaitRequests(Result::kUpdateThemePath, 1));
  drainRunLoop();
  EXPECT_EQ(savedTheme(0), "1");
  ASSERT_NE(nav->topViewController(), page);
  // The same page object returns to the stack for the remaining steps. Its first leaving is
  // already in `reported`, which is why the final count is two.
  nav->pushViewController(page, false);
  drainRunLoop();
  EXPECT_EQ(requestsTo(Result::kUpdateThemePath)[0].field("orderId"), "7001");

  // A chosen tag of the open section wins; a refusal keeps the user on the page.
  answer(Result::kUpdateThemePath, {{"success", false}});
  tapHeader(0);
  tapTag(0);
  ASSERT_TRUE(confirm());
  // Request counts run over the whole test: the earlier save was the first, so this one is number
  // 2 and sits at index 1.
  ASSERT_TRUE(awaitRequests(Result::kUpdateThemePath, 2));
  EXPECT_EQ(savedTheme(1), "11");
  EXPECT_EQ(nav->topViewController(), page);
  // The short-note exchange is not installed here: back to the page below, as its Back would.
  answer(Result::kUpdateThemePath, {{"success", true}});
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(awaitRequests(Result::kUpdateThemePath, 3));
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), page);
  ASSERT_EQ(reported.size(), 2u) << "one report at each leaving";
  EXPECT_TRUE(reported[1].contains(Result::kLocationKey));
}

TEST_F(ResultPageTest, TagsWrapBefore345AndEachLineAdds43) {
  open(true);
  auto names = [](std::vector<std::string> list) {
    std::vector<std::shared_ptr<ReservationTopic>> topics;
    for (const auto& name : list) {
      topics.push_back(ReservationTopic::objectWithDictionary({{"themeName", name}}));
    }
    return topics;
  };
  // Starting at x 10, one such tag ends near 200 and a second beside it would pass 345, so each
  // takes its own line.
  const std::string wide = "一二三四五六七八九十一二三四五六";  // about 190 points at 12
  struct Case {
    std::vector<std::string> tags;
    double height;
  };
  // A row is 10 points plus 43 for each line of tags: one line gives 53, three give 10 + 3 * 43 =
  // 139.
  for (const Case& c : std::vector<Case>{
           {{"美食"}, 53}, {{"美食", "运动", "电影"}, 53}, {{wide, wide, wide}, 139}}) {
    // Filling dataArray directly measures the row without a server query.
    page->dataArray = names(c.tags);
    EXPECT_EQ(page->tableViewHeightForRowAtIndexPath(*page->tableView, {0, 0}), c.height)
        << c.tags.size();
  }
  // Lines start at y 10, 53 and 96. The last tag ends at 96 + 33 = 129, and 10 points below it
  // complete the row height of 139.
  const auto frames = Result::tagFrames({wide, wide, wide});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].origin, CGPointMake(10, 53));
  EXPECT_EQ(frames[2].origin, CGPointMake(10, 96));
  EXPECT_EQ(frames[0].size.height, 33);
}

TEST_F(ResultPageTest, EveryDisappearanceSetsTheFlagsAndReportsTheSlotOnlyToASetBlock) {
  open(true);
  // Cleared after the page is shown, so the flags read below come from the disappearance and not
  // from an earlier step.
  delegate->loginArr = {};
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  EXPECT_EQ(delegate->loginArr[1], 1);
  EXPECT_EQ(delegate->loginArr[2], 1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], (json{{Result::kLocationKey, {{"section", 1}, {"row", 2}}}}));

  // The failure face: its text and "返回", an empty dictionary.
  page = std::make_shared<Result>();
  open(false);
  EXPECT_EQ(page->titleLabel->text(), "预约失败");
  const auto texts = TestUser::textsIn(*page->view());
  EXPECT_NE(std::find(texts.begin(), texts.end(), Result::kFailText), texts.end());
  // The single request belongs to the success page opened at the start of this test.
  EXPECT_TRUE(requestsTo(Result::kQueryAllPath).size() == 1u) << "no topics on the failure face";
  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("failure.png")));
  ASSERT_TRUE(TestUser::tap(*page->button));
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), page);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1], json::object());

  // Without a block nothing is called.
  page = std::make_shared<Result>();
  // This page has no yuYueSuccess, and calling an empty std::function throws
  // std::bad_function_call, so the page must test it before the call.
  nav->pushViewController(page, false);
  drainRunLoop();
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(ResultPageTest, TheFailureViewRetriesTheTopics) {
  // Set before open(), which triggers the first query. The faulted request still counts, so the
  // retry is awaited as number 2.
  server.setFault(Result::kQueryAllPath, testbed::AppServer::Fault::kClose);
  open(true);
  settle();
  ASSERT_TRUE(page->failButton && page->failButton->superview());
  EXPECT_EQ(page->tableView->numberOfSections(), 0);
  server.setFault(Result::kQueryAllPath, testbed::AppServer::Fault::kNone);
  page->failButtonClick();
  ASSERT_TRUE(awaitRequests(Result::kQueryAllPath, 2));
  EXPECT_EQ(page->tableView->numberOfSections(), 3);
  // A null button and one taken off its superview both count as hidden.
  EXPECT_FALSE(page->failButton && page->failButton->superview());
}

}  // namespace
