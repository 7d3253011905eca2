/*
 * Walks through the group screens in one test and saves PNG pictures of them for a person to look
 * at; the assertions guard the steps, not the layout. A typical block shows a screen, feeds it
 * data by answering the client calls it made or by filling the local stores, calls picture() and
 * returns to the root screen. The blocks share singletons and one window, so their order matters,
 * and a block has to put back what the next one relies on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/ApplyJoinGroupViewController.h"
#include "app/ChatRoom/CreateGroupViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/GroupCardViewController.h"
#include "app/ChatRoom/GroupMembersViewController.h"
#include "app/ChatRoom/GroupNoticeViewController.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/InviteJoinListViewCell.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/SearchGroupViewController.h"
#include "app/ChatRoom/SettingViewController.h"
#include "app/ChatRoom/testing/GroupScreenTest.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Writes a picture of every group screen, for looking at their layout and texts.
class GroupScreenPicturesTest : public chatroom::test::GroupScreenTest {
 protected:
  // The pictures land in GroupScreens inside the artifacts folder; create_directories() accepts a
  // folder left from an earlier run.
  void SetUp() override {
    GroupScreenTest::SetUp();
    folder_ = std::filesystem::path(platform::uikit::test::artifactsFolder()) / "GroupScreens";
    std::filesystem::create_directories(folder_);
  }
  // These singletons live on after the screens, so contacts, the update flag and the joined groups
  // would otherwise leak into the next test.
  void dropScreens() override {
    AddressBookManager::sharedInstance().clearAllData();
    DemoGlobalClass::sharedInstance().isNeedUpdate = false;
    DeviceDBHelper::sharedInstance().joinGroupArray.clear();
    GroupScreenTest::dropScreens();
  }
  // Pending work and layout are finished first, or the picture could show a half-built screen.
  // picture("create") writes create.png. A failed write is reported with its name but doesn't end
  // the test, so the other pictures still come out.
  void picture(const std::string& name) {
    settle();
    window->layoutIfNeeded();
    EXPECT_TRUE(
        platform::uikit::Snapshot::writePNG(*window, (folder_ / (name + ".png")).string(), 2))
        << name;
  }
  void back() {
    closeAlerts();
    navigation->popToRootViewControllerAnimated(false);
    settle();
  }

  std::filesystem::path folder_;
};

TEST_F(GroupScreenPicturesTest, EveryGroupScreen) {
  // Create form, then its type menu.
  auto create = std::make_shared<CreateGroupViewController>();
  create->isDiscussOrGroupName = "群组";
  show(create);
  create->_groupName->setText("周末读书会");
  picture("create");
  create->selectType(*create->typeButton);
  picture("create_types");
  create->ClearView();
  back();

  // Search: the modes, then found groups.
  show(std::make_shared<SearchModeViewController>());
  picture("search_modes");
  back();
  auto search = show(std::make_shared<SearchGroupViewController>(2));
  auto bar = std::dynamic_pointer_cast<UISearchBar>(
      search->view()->viewWithTag(SearchGroupViewController::kSearchBarTag));
  ASSERT_TRUE(bar);
  bar->setText("读书");
  search->searchBarSearchButtonClicked(*bar);
  // The screen has only sent its query so far; this plays the server's part and hands two groups
  // to the callback under that call's number.
  answer("searchPublicGroups", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onSearchPublicGroup(clientNo, 200,
                              R"({"groups":[{"groupId":"g1","name":"周末读书会"},)"
                              R"({"groupId":"g2","name":"读书社"}]})");
  });
  // Moves the test clock on, so timers due within three seconds have fired before the picture.
  clock_.advanceAndRun(std::chrono::seconds(3));
  picture("search_results");
  back();

  // Apply with its details.
  auto group = std::make_shared<ECGroup>("g1");
  group->mode = 2;
  auto apply = std::make_shared<ApplyJoinGroupViewController>();
  apply->applyGroup = group;
  show(apply);
  answer("getGroupDetail", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onQueryGroupDetail(clientNo, 200,
                             R"({"name":"周末读书会","owner":"1001","declared":"每周六下午读一本书"})");
  });
  picture("apply");
  back();

  // Members.
  auto members = std::make_shared<GroupMembersViewController>();
  members->groupID = "g1";
  DemoGlobalClass::sharedInstance().setUserName("1003");  // a member not listed
  show(members);
  // Roles 1, 2 and 3 appear once each, and 1002 has an empty nickname, so the picture also shows
  // how a member without one is listed.
  answerMembers(200,
                R"({"members":[{"member":"1001","nickName":"读书会主持","role":1},)"
                R"({"member":"2001","nickName":"Lin Wei","role":2},)"
                R"({"member":"1002","nickName":"","role":3,"sex":2}]})");
  picture("members");
  DemoGlobalClass::sharedInstance().setUserName("1001");
  back();

  // Member card.
  auto card = show(std::make_shared<GroupCardViewController>("g1"));
  answer("queryMemberCard", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onQueryGroupMemberCard(
        clientNo, 200, R"({"display":"读书会主持","phone":"13800138000","mail":"lin@palvor.app"})");
  });
  picture("card");
  back();

  // Both group pages on the home.
  auto home = std::make_shared<MainViewController>();
  auto homeNavigation = std::make_shared<UINavigationController>(home);
  window->setRootViewController(homeNavigation);
  settle();
  auto asked = core_.callsOf("queryOwnGroups");
  // Guards the subtraction below: size() is unsigned, so with fewer than two calls size() - 2
  // would wrap round. With exactly two calls, index 0 gets the groups and index 1 the discussion.
  ASSERT_GE(asked.size(), 2u);
  answerOwnGroups(asked[asked.size() - 2], 200,
                  R"({"groups":[{"groupId":"g1","name":"周末读书会","numbers":3},)"
                  R"({"groupId":"g2","name":"登山队","numbers":1}]})");
  answerOwnGroups(asked[asked.size() - 1], 200,
                  R"({"groups":[{"groupId":"g3","name":"Ann、Bo、Cy","numbers":3}]})");
  home->slideSwitchView()->selectTab(2, false);
  // Looked up after the tab change, so that the answer goes to the newest query and not to one
  // answered above.
  answerOwnGroups(*core_.lastCall("queryOwnGroups"), 200,
                  R"({"groups":[{"groupId":"g1","name":"周末读书会","numbers":3},)"
                  R"({"groupId":"g2","name":"登山队","numbers":1}]})");
  clock_.advanceAndRun(std::chrono::seconds(3));
  picture("group_page");
  home->slideSwitchView()->selectTab(3, false);
  answerOwnGroups(*core_.lastCall("queryOwnGroups"), 200,
                  R"({"groups":[{"groupId":"g3","name":"Ann、Bo、Cy","numbers":3}]})");
  clock_.advanceAndRun(std::chrono::seconds(3));
  picture("discussion_page");
  // The window gets the fixture's own navigation back before the home is released, because back()
  // in the later blocks works on that one.
  window->setRootViewController(navigation);
  home.reset();
  homeNavigation.reset();
  settleAll();

  // Notices in their three row states.
  auto known = std::make_shared<ECGroup>("g1");
  known->name = "周末读书会";
  // None of the three notices below sets groupName, so the name in their sentences has to come
  // from the stored group.
  IMMsgDBAccess::sharedInstance().addGroupIDs({known});
  ECJoinGroupMsg joined;
  joined.groupId = "g1";
  joined.member = "2001";
  joined.nickName = "Bo";
  joined.sender = "10089";
  joined.dateCreated = "1700000000001";
  DeviceDBHelper::sharedInstance().addNewGroupMessage(joined);
  ECProposerMsg proposer;
  proposer.groupId = "g1";
  proposer.proposer = "1002";
  proposer.nickName = "Cy";
  proposer.declared = "想一起读书";
  // A confirm of 1 still waits and shows 点击查看; the invitation below has 2 and shows 已处理, while the
  // join notice above has no status at all.
  proposer.confirm = 1;
  proposer.sender = "10089";
  proposer.dateCreated = "1700000000002";
  DeviceDBHelper::sharedInstance().addNewGroupMessage(proposer);
  ECInviterMsg inviter;
  inviter.groupId = "g1";
  inviter.admin = "1001";
  inviter.nickName = "Lin Wei";
  inviter.confirm = 2;
  inviter.sender = "10089";
  inviter.dateCreated = "1700000000003";
  DeviceDBHelper::sharedInstance().addNewGroupMessage(inviter);
  // Shown after the notices are stored, as the screen reads them while its view loads.
  show(std::make_shared<GroupNoticeViewController>());
  picture("notices");
  back();

  // Invitation with two ticks and the count.
  std::ofstream(platform::ABAddressBook::filePath(), std::ios::trunc)
      << R"([{"firstName": "Ann", "phones": [{"label": "x", "value": "2001"}]},
             {"firstName": "Bo", "phones": [{"label": "x", "value": "1002"}]},
             {"lastName": "林", "firstName": "伟", "phones": [{"label": "x", "value": "3003"}]}])";
  // Called after the file is written, so contacts loaded earlier are dropped and the new ones can
  // be read.
  AddressBookManager::sharedInstance().clearAllData();
  auto invite = std::make_shared<InviteJoinViewController>();
  invite->groupId = "g1";
  show(invite);
  // Taps the first row of two sections, leaving one of the three contacts unticked.
  for (int64_t section : {0, 1}) {
    auto cell = std::dynamic_pointer_cast<InviteJoinListViewCell>(
        invite->tableView->cellForRowAtIndexPath(NSIndexPath{section, 0}));
    ASSERT_TRUE(cell);
    TestUser::tap(*cell->contentView());
  }
  picture("invite");
  back();

  // Settings without and with the update badge.
  DemoGlobalClass::sharedInstance().setNickName("Lin Wei");
  DemoGlobalClass::sharedInstance().setSign("每周读一本书");
  show(std::make_shared<SettingViewController>());
  picture("settings");
  back();
  // Set before a second settings screen is made; dropScreens() puts it back to false.
  DemoGlobalClass::sharedInstance().isNeedUpdate = true;
  show(std::make_shared<SettingViewController>());
  picture("settings_update");
  back();
}

}  // namespace
