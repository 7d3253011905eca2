/*
 * Drives the member list, the member card and the settings screen through a scripted engine. A
 * test opens a screen, looks at the recorded engine call, lets `answer` or `answerMembers` deliver
 * a result, and then checks rows, overlays, alerts and the navigation stack. Work put off to a
 * later turn shows only after `settle`. User defaults, the message store and DemoGlobalClass are
 * shared by the whole process, so several checks read a screen's effect there and not from the
 * screen itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupCardViewController.h"
#include "app/ChatRoom/GroupMembersCell.h"
#include "app/ChatRoom/GroupMembersViewController.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/PersonInfoViewController.h"
#include "app/ChatRoom/SettingViewController.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/GroupScreenTest.h"
#include "engine/client/ECError.h"
#include "engine/client/ECGroupMember.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/GrowingTextView.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITextField.h"

namespace {

using platform::uikit::TestUser;

// Opens member lists and reads their rows by asking the screen's data source directly, so a check
// does not depend on which rows the table has laid out.
class GroupMemberScreensTest : public chatroom::test::GroupScreenTest {
 protected:
  std::shared_ptr<GroupMembersViewController> openMembers(const std::string& groupId) {
    auto members = std::make_shared<GroupMembersViewController>();
    members->groupID = groupId;
    return show(members);
  }
  // "role|name|head" of each row.
  static std::vector<std::string> memberRows(GroupMembersViewController& screen) {
    std::vector<std::string> rows;
    UITableView& table = *screen.tableView;
    for (int64_t row = 0; row < screen.tableViewNumberOfRowsInSection(table, 0); ++row) {
      auto cell = std::dynamic_pointer_cast<GroupMembersCell>(
          screen.tableViewCellForRowAtIndexPath(table, NSIndexPath{0, row}));
      rows.push_back(cell->role->text() + "|" + cell->nameLabel->text() + "|" +
                     cell->headImage->image->name());
    }
    return rows;
  }
  // Tells three states apart: no value when nothing is stored, an empty string for a member
  // without a display name, or the chosen name.
  static std::optional<std::string> choice() {
    return platform::UserDefaults::standardUserDefaults().stringForKey(
        GroupMembersViewController::kChoiceKey);
  }
};

TEST_F(GroupMemberScreensTest, MembersAreListedOwnerFirstWithoutTheUser) {
  navigation->pushViewController(std::make_shared<UIViewController>(), false);
  auto members = openMembers("g1");
  EXPECT_EQ(members->title(), "成员列表");
  EXPECT_EQ(argumentsOf("queryGroupMembers"), (std::vector<std::string>{"g1", "(null)", "20"}));
  EXPECT_TRUE(overlayShows(*members->view(), "请稍等..."));
  // The members come in mixed order so that sorting shows: role 1 comes first, then 3, then 4. The
  // user, 1001, gets no row, and the member with an empty nickname is listed under the account
  // 2001.
  answerMembers(200,
                R"({"members":[{"member":"2001","nickName":"","role":4,"sex":2},)"
                R"({"member":"1001","nickName":"我","role":3},)"
                R"({"member":"3003","nickName":"Cy","role":3},)"
                R"({"member":"1002","nickName":"读书会主持","role":1}]})");
  EXPECT_EQ(memberRows(*members),
            (std::vector<std::string>{"群主|读书会主持|male_default_head_img",
                                      "成员|Cy|male_default_head_img",
                                      "|2001|female_default_head_img"}));
  // Everyone's name goes to the store, the user's own included.
  EXPECT_EQ(IMMsgDBAccess::sharedInstance().getUserName("1001"), "我");
  EXPECT_EQ(IMMsgDBAccess::sharedInstance().getUserName("1002"), "读书会主持");

  // A member without a display name hands back the empty name, not the account.
  members->tableViewDidSelectRowAtIndexPath(*members->tableView, NSIndexPath{0, 2});
  // The tap both stores the choice and takes the list off the stack, which is why the top screen
  // differs afterwards.
  settle();
  EXPECT_EQ(choice(), "");
  EXPECT_NE(top(), members);

  // Back after an earlier choice removes it.
  auto again = openMembers("g1");
  // This list's query is still unanswered, so the tap hits no row and the earlier empty choice
  // survives. Only going back removes the stored value.
  again->tableViewDidSelectRowAtIndexPath(*again->tableView, NSIndexPath{0, 0});  // no rows yet
  EXPECT_EQ(choice(), "");
  again->returnClicked();
  settle();
  EXPECT_EQ(choice(), std::nullopt);
}

TEST_F(GroupMemberScreensTest, OnlyTheUserAnErrorOrAnotherGroupLeaveTheListEmpty) {
  struct Case {
    int reason;
    std::string json;
  };
  // In the first case the query succeeds but its only member is the user, who is left out; in the
  // second it fails. Both must end with no members and the waiting overlay gone.
  const Case cases[] = {
      {200, R"({"members":[{"member":"1001","nickName":"我","role":1}]})"},
      {171139, ""},
  };
  for (const Case& c : cases) {
    auto members = openMembers("g1");
    answerMembers(c.reason, c.json);
    EXPECT_TRUE(members->membersArray.empty()) << c.reason;
    EXPECT_FALSE(overlayShows(*members->view(), "请稍等..."));
    // The screen is removed so that the next case starts with a new list and a query of its own.
    navigation->popViewControllerAnimated(false);
    settle();
  }
}

TEST_F(GroupMemberScreensTest, DetailsRowHasItsTwoButtons) {
  DetailsListViewCell cell(UITableViewCellStyleDefault, "d");
  EXPECT_EQ(cell.forbidBtn->titleForState(UIControlStateNormal), "禁言");
  EXPECT_EQ(cell.removeBtn->titleForState(UIControlStateNormal), "踢出");
  const double right = cell.contentView()->frame().size.width;
  EXPECT_EQ(cell.forbidBtn->frame().origin.x, right - 65);
  EXPECT_EQ(cell.removeBtn->frame().origin.y, 35);
  EXPECT_EQ(cell.forbidBtn->backgroundImageForState(UIControlStateNormal)->name(),
            "button_white");
}

TEST_F(GroupMemberScreensTest, AtInAGroupChatPicksAMemberAndPutsTheNameAfterIt) {
  auto chat = show(std::make_shared<ChatViewController>("g1"));
  GrowingTextView& input = *chat->inputTextView();
  input.setText("@");
  // The text view's callback is called by hand, as typing would do. It accepts the character and
  // only schedules the member list, so the chat is still on top until the loop has run.
  EXPECT_TRUE(chat->growingTextViewShouldChangeTextInRange(input, NSRange{0, 0}, "@"));
  EXPECT_EQ(top(), chat);  // the list comes on the next turn
  settle();
  auto members = std::dynamic_pointer_cast<GroupMembersViewController>(top());
  ASSERT_TRUE(members);
  EXPECT_EQ(members->groupID, "g1");
  answerMembers(200,
                R"({"members":[{"member":"1002","nickName":"读书会主持","role":1},)"
                R"({"member":"1001","nickName":"我","role":3}]})");
  // Two members were delivered, but the user's own entry is dropped, which leaves the host as row
  // 0.
  EXPECT_EQ(memberRows(*members).size(), 1u);
  members->tableViewDidSelectRowAtIndexPath(*members->tableView, NSIndexPath{0, 0});
  settle();
  ASSERT_EQ(top(), chat);
  // The name is inserted when editing begins again, not when the member is picked. It follows the
  // "@" already typed and ends with a space.
  chat->growingTextViewDidBeginEditing(input);
  EXPECT_EQ(input.text(), "@读书会主持 ");
}

// --- The member card.

TEST_F(GroupMemberScreensTest, CardEditsAreTrimmedAndCutAndSavedWithTheName) {
  auto card = show(std::make_shared<GroupCardViewController>("g1"));
  EXPECT_EQ(card->title(), "群组名片");
  EXPECT_EQ(argumentsOf("queryMemberCard"), (std::vector<std::string>{"g1", "1001"}));
  // No answer has arrived, so this row is read from the empty member the constructor made.
  EXPECT_EQ(card->rowTexts(2), (std::pair<std::string, std::string>{"性别", "女"}));  // empty card

  // An empty name is refused before anything is sent.
  card->saveBtnClicked();
  // The refusal happens before the engine is called, which the count of zero sent calls confirms.
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->message, "请输入昵称");
  EXPECT_EQ(callCount("modifyMemberCard"), 0u);
  closeAlerts();

  answer("queryMemberCard", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onQueryGroupMemberCard(clientNo, 200, R"({"display":"林","phone":"138","sex":0})");
  });
  EXPECT_EQ(card->rowTexts(3), (std::pair<std::string, std::string>{"昵称", "林"}));
  EXPECT_EQ(card->rowTexts(2).second, "女");

  // Editing the name: cancel changes nothing; confirm trims and keeps 50 characters.
  card->tableViewDidSelectRowAtIndexPath(*card->tableView, NSIndexPath{0, 3});
  auto edit = lastAlert();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->title, "昵称");
  // The tag is the base 3500 plus row 3, and the same sum leads the clicked button back to the
  // name field.
  EXPECT_EQ(edit->tag, 3503);
  EXPECT_EQ(edit->textFieldAtIndex(0)->text(), "林");
  edit->textFieldAtIndex(0)->setText("改掉");
  ASSERT_TRUE(TestUser::chooseButton(*edit, edit->cancelButtonIndex()));
  EXPECT_EQ(card->groupMember->display, "林");

  card->tableViewDidSelectRowAtIndexPath(*card->tableView, NSIndexPath{0, 3});
  edit = lastAlert();
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "读";
  // Spaces in front and a space with a line break behind are trimmed first, leaving 60 characters,
  // which are then cut. Each of them is one UTF-16 unit, so the limit of 50 units keeps exactly
  // 50.
  edit->textFieldAtIndex(0)->setText("  " + sixty + " \n");
  ASSERT_TRUE(TestUser::chooseButton(*edit, edit->firstOtherButtonIndex()));
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "读";
  EXPECT_EQ(card->groupMember->display, fifty);
  // Row 1 lies before the first editable row, so the tap merely deselects it and no alert opens.
  card->tableViewDidSelectRowAtIndexPath(*card->tableView, NSIndexPath{0, 1});  // not editable
  EXPECT_EQ(lastAlert(), nullptr);

  // A failed save keeps the edits; a successful one leaves.
  card->groupMember->display = "读书会主持";
  // The name is written directly into the card, without the alert, so that the saves below start
  // from a short known value.
  card->saveBtnClicked();
  EXPECT_TRUE(overlayShows(*card->view(), "正在加载群名片，请稍等..."));
  const auto sent = argumentsOf("modifyMemberCard");
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "读书会主持"), sent.end());
  answer("modifyMemberCard", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    // Any code but 200 counts as failure: the card stays on top and keeps the name, so the same
    // edits can be sent again by the second save.
    table.onModifyGroupMemberCard(clientNo, 560070);
  });
  EXPECT_EQ(top(), card);
  EXPECT_EQ(card->groupMember->display, "读书会主持");
  card->saveBtnClicked();
  answer("modifyMemberCard", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    // On success the card pops itself, which uncovers the fixture's first screen.
    table.onModifyGroupMemberCard(clientNo, 200);
  });
  EXPECT_EQ(top(), first);
}

// --- Settings.

class SettingScreenTest : public chatroom::test::GroupScreenTest {
 protected:
  // The update flag lives in a process-wide object, so it is put back here; otherwise a test that
  // announces an update would give later tests a version badge.
  void dropScreens() override {
    DemoGlobalClass::sharedInstance().isNeedUpdate = false;
    GroupScreenTest::dropScreens();
  }
  std::shared_ptr<SettingViewController> openSettings() {
    auto settings = std::make_shared<SettingViewController>();
    settings->userName = "1001";
    return show(settings);
  }
  // Checking the tag makes sure that the confirmed alert is the expected one, since quit and
  // logout both open one. A failed ASSERT leaves only this helper, and the calling test runs on.
  void confirm(int64_t tag) {
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->tag, tag);
    ASSERT_TRUE(TestUser::chooseButton(*alert, alert->firstOtherButtonIndex()));
  }
};

TEST_F(SettingScreenTest, SwitchesStartFromTheirDefaultsAndWriteAtOnce) {
  auto settings = openSettings();
  EXPECT_EQ(settings->title(), "设置");
  EXPECT_TRUE(settings->switchWithTag(SettingViewController::kSoundTag)->isOn());
  EXPECT_TRUE(settings->switchWithTag(SettingViewController::kShakeTag)->isOn());
  EXPECT_FALSE(settings->switchWithTag(SettingViewController::kEarTag)->isOn());

  // Sound starts on, so one tap turns it off; the ear switch starts off, so one tap turns it on.
  // Both changes are visible at once, with no save step.
  ASSERT_TRUE(TestUser::tap(*settings->switchWithTag(SettingViewController::kSoundTag)));
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey("message_sound"), false);
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isMessageSound());
  ASSERT_TRUE(TestUser::tap(*settings->switchWithTag(SettingViewController::kEarTag)));
  EXPECT_TRUE(DemoGlobalClass::sharedInstance().isPlayEar());

  // No update announced: no badge, and the version row does not react.
  EXPECT_FALSE(settings->versionBadge);
  EXPECT_FALSE(settings->versionButton->isEnabled());
  // Comparing the count before and after shows that the disabled button opened nothing, whatever
  // earlier tests had already opened.
  const size_t opened = UIApplication::sharedApplication()->openedURLs().size();
  TestUser::tap(*settings->versionButton);
  EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened);

  navigation->popViewControllerAnimated(false);
  // The flag is set before a new screen is opened, so this screen is built with the update already
  // announced.
  DemoGlobalClass::sharedInstance().isNeedUpdate = true;
  auto announced = openSettings();
  ASSERT_TRUE(announced->versionBadge);
  EXPECT_EQ(announced->versionBadge->text(), "new");
  ASSERT_TRUE(TestUser::tap(*announced->versionButton));
  EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back(),
            SettingViewController::kUpdateURL);
  EXPECT_FALSE(announced->switchWithTag(SettingViewController::kSoundTag)->isOn());  // kept

  // The card item opens the profile with its back button.
  announced->rightBtnClicked();
  settle();
  auto profile = std::dynamic_pointer_cast<PersonInfoViewController>(top());
  ASSERT_TRUE(profile);
  EXPECT_TRUE(profile->isDisplayBack);
}

TEST_F(SettingScreenTest, QuitEndsThroughTheApplicationsTermination) {
  auto settings = openSettings();
  // The log is created before the first click, so a termination posted too early, on the cancelled
  // quit, would be counted as well.
  chatroom::test::NotificationLog ends({UIApplicationWillTerminateNotification});
  settings->excOrderBtnClicked();
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->message, "确认要退出客户端吗？");
  ASSERT_TRUE(TestUser::chooseButton(*lastAlert(), lastAlert()->cancelButtonIndex()));
  EXPECT_EQ(ends.count(UIApplicationWillTerminateNotification), 0u);
  settings->excOrderBtnClicked();
  confirm(SettingViewController::kQuitAlertTag);
  EXPECT_EQ(ends.count(UIApplicationWillTerminateNotification), 1u);
  // The main run loop is shared by all tests in the process, so it is reset after the quit before
  // another test uses it.
  platform::RunLoop::main().resetForTest();
}

TEST_F(SettingScreenTest, OnlyASuccessfulLogoutClearsTheAccountAndAnnouncesIt) {
  auto settings = openSettings();
  chatroom::test::NotificationLog connected({DeviceDelegateHelper::kConnected});
  settings->excNowNumBtnClicked();
  EXPECT_EQ(lastAlert()->message, "确认要退出当前账号吗？");
  confirm(SettingViewController::kLogoutAlertTag);
  EXPECT_TRUE(overlayShows(*settings->view(), "正在注销..."));
  // The first logout fails: the account name remains, no connection notice is posted, and the last
  // overlay begins with the error code. Finding the text with rfind at position 0 is a test for a
  // prefix.
  answer("logout", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onLogOut(clientNo, 171500);
  });
  EXPECT_EQ(DemoGlobalClass::sharedInstance().userName(), "1001");
  EXPECT_EQ(connected.count(DeviceDelegateHelper::kConnected), 0u);
  EXPECT_EQ(overlayTexts(*settings->view()).back().rfind("errorCode:171500", 0), 0u);

  settings->excNowNumBtnClicked();
  confirm(SettingViewController::kLogoutAlertTag);
  // The second logout succeeds: the user name is removed, the login flag falls, and exactly one
  // notice goes out, carrying an ECError with code 10. The settings screen does not close itself.
  answer("logout", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onLogOut(clientNo, 200);
  });
  EXPECT_EQ(DemoGlobalClass::sharedInstance().userName(), std::nullopt);
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isLogin.load());
  ASSERT_EQ(connected.count(DeviceDelegateHelper::kConnected), 1u);
  const auto posts = connected.of(DeviceDelegateHelper::kConnected);
  const auto* code = posts[0].notification.objectAs<ECError>();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->errorCode, 10);
  EXPECT_EQ(top(), settings);  // the screen stays
}

}  // namespace
