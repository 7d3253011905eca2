/*
 * Drives the group list, creation, search, apply, home and notice screens as a user would, and
 * checks what they ask of the engine and what they then show. The usual path is to put a screen
 * up, trigger an action, read the arguments of the recorded engine call, answer it through the
 * client callback table under its client number, and look at labels, overlays, alerts and the
 * navigation stack. Joined groups and stored names live in the singletons DeviceDBHelper and
 * IMMsgDBAccess, so they are shared by the screens of a test and can outlive it.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ChatRoom/ApplyJoinGroupViewController.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/CreateGroupViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/GroupListViewCell.h"
#include "app/ChatRoom/GroupListViewController.h"
#include "app/ChatRoom/GroupNoticeTableViewCell.h"
#include "app/ChatRoom/GroupNoticeViewController.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/MultiVideoConfListViewController.h"
#include "app/ChatRoom/SearchGroupViewController.h"
#include "app/ChatRoom/SessionViewController.h"
#include "app/ChatRoom/SettingViewController.h"
#include "app/ChatRoom/testing/GroupScreenTest.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITextField.h"

namespace {

using platform::uikit::TestUser;

// Repeats whole strings, not bytes: 60 times "省" is 60 characters but 180 bytes in UTF-8, which is
// what the length tests need. Zero or fewer times gives an empty text.
std::string groupScreensRepeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class GroupScreensTest : public chatroom::test::GroupScreenTest {
 protected:
  void dropScreens() override {
    // The array sits in a singleton and would survive into the next test, where a leftover group
    // would make a search result count as already joined.
    DeviceDBHelper::sharedInstance().joinGroupArray.clear();
    GroupScreenTest::dropScreens();
  }
  // The group rows of a list as (name, number, join text or "" when hidden).
  static std::vector<std::string> rowTexts(UITableView& table, int64_t firstRow = 0) {
    std::vector<std::string> texts;
    // Reloading first makes the row count follow the data source as it is now, whether or not the
    // screen has reloaded the table itself.
    table.reloadData();
    for (int64_t row = firstRow; row < table.numberOfRowsInSection(0); ++row) {
      // The cell is asked from the data source directly, so a row scrolled out of sight is read as
      // well.
      auto cell = std::dynamic_pointer_cast<GroupListViewCell>(
          table.dataSource()->tableViewCellForRowAtIndexPath(table, NSIndexPath{0, row}));
      // A row of another cell class is left out, so it shows up as a missing entry when the caller
      // compares the result.
      if (!cell) continue;
      texts.push_back(cell->nameLabel->text() + "|" + cell->numberLabel->text() + "|" +
                      (cell->joinLabel->hidden ? "" : cell->joinLabel->text()));
    }
    return texts;
  }
  std::shared_ptr<CreateGroupViewController> openCreate(bool discuss) {
    auto create = std::make_shared<CreateGroupViewController>();
    // Both fields are set before the screen is shown, since its title and the presence of the mode
    // buttons depend on them.
    create->isDiscussOrGroupName = discuss ? "讨论组" : "群组";
    create->isDiscuss = discuss;
    return show(create);
  }
  void search(SearchGroupViewController& screen, const std::string& text) {
    auto bar = std::dynamic_pointer_cast<UISearchBar>(screen.view()->viewWithTag(
        SearchGroupViewController::kSearchBarTag));
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(bar);
    bar->setText(text);
    // Setting the text alone sends nothing; the search starts from the button's delegate call,
    // made here by hand.
    screen.searchBarSearchButtonClicked(*bar);
  }
};

TEST_F(GroupScreensTest, GroupPagesListTheirKindAndReplaceTheListWithEachAnswer) {
  auto home = std::make_shared<MainViewController>();
  auto homeNavigation = std::make_shared<UINavigationController>(home);
  window->setRootViewController(homeNavigation);
  settle();
  // Each display of the home asks for both kinds: ordinary groups (2), then discussions (1).
  auto asked = core_.callsOf("queryOwnGroups");
  // The home may have been displayed more than once by now, so the count has only a lower bound;
  // it also guards the erase below, which needs two elements.
  ASSERT_GE(asked.size(), 2u);
  asked.erase(asked.begin(), asked.end() - 2);  // the last display's
  EXPECT_EQ(asked[0].arguments, (std::vector<std::string>{"(null)", "20", "2"}));
  EXPECT_EQ(asked[1].arguments, (std::vector<std::string>{"(null)", "20", "1"}));
  // The two groups differ in their member count: one member reads as created ("已创建"), three as
  // joined ("已加入"). The "%@" in the second name checks that a name is shown and stored as it is
  // and not taken for a format.
  answerOwnGroups(asked[0], 200,
                  R"({"groups":[{"groupId":"g1","name":"读书会","numbers":1},)"
                  R"({"groupId":"g2","name":"登山%@队","numbers":3}]})");
  answerOwnGroups(asked[1], 200, R"({"groups":[{"groupId":"g3","name":"周末","numbers":2}]})");
  GroupListViewController& groups = *home->groupListView;
  EXPECT_EQ(rowTexts(*groups.tableView),
            (std::vector<std::string>{"读书会|群组id:g1|已创建", "登山%@队|群组id:g2|已加入"}));
  EXPECT_EQ(rowTexts(*home->discussGroupList->tableView),
            (std::vector<std::string>{"周末|讨论组id:g3|已加入"}));
  // Two and not three: the discussion g3 stays out of the shared array.
  EXPECT_EQ(DeviceDBHelper::sharedInstance().joinGroupArray.size(), 2u);  // shared with search
  EXPECT_EQ(IMMsgDBAccess::sharedInstance().getGroupNameOfId("g2"), "登山%@队");

  // Two quick displays: each answer replaces the list in turn; an empty answer empties it.
  const size_t before = core_.callsOf("queryOwnGroups").size();
  groups.prepareGroupDisplay();
  groups.prepareGroupDisplay();
  asked = core_.callsOf("queryOwnGroups");
  // The exact count makes the indexes `before` and `before + 1` below name the first and the
  // second of the two requests.
  ASSERT_EQ(asked.size(), before + 2);
  answerOwnGroups(asked[before], 200, R"({"groups":[{"groupId":"g4","name":"A","numbers":1}]})");
  EXPECT_EQ(rowTexts(*groups.tableView), (std::vector<std::string>{"A|群组id:g4|已创建"}));
  // An answer without a "groups" key counts as an empty list, so g4 disappears.
  answerOwnGroups(asked[before + 1], 200, "{}");
  EXPECT_TRUE(rowTexts(*groups.tableView).empty());

  // A failure keeps the list and says why.
  DeviceDBHelper::sharedInstance().joinGroupArray.push_back(std::make_shared<ECGroup>("g9"));
  // The list was emptied above, so g9, pushed straight into the shared array, is the one row that
  // the failure has to leave standing.
  groups.prepareGroupDisplay();
  answerOwnGroups(*core_.lastCall("queryOwnGroups"), 171139, "");
  EXPECT_EQ(rowTexts(*groups.tableView).size(), 1u);
  const auto shown = overlayTexts(*groups.view());
  ASSERT_FALSE(shown.empty());
  // rfind with position 0 is a test for the start of the text: the code must lead, and whatever
  // description follows it is left open.
  EXPECT_EQ(shown.back().rfind("errorCode:171139", 0), 0u);

  // A row opens the group's chat through the home, titled with the group's name.
  DeviceDBHelper::sharedInstance().joinGroupArray.back()->name = "九号";
  // Row 0 is g9, the only group left, which was given its name just above so that the chat's title
  // can be told from its id.
  groups.tableViewDidSelectRowAtIndexPath(*groups.tableView, NSIndexPath{0, 0});
  auto chat = std::dynamic_pointer_cast<ChatViewController>(homeNavigation->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title(), "九号");
  homeNavigation->popToRootViewControllerAnimated(false);
  // The window goes back to the fixture's own navigation before the local home is released, and
  // pending work is run while both still exist.
  window->setRootViewController(navigation);
  settleAll();
}

// Walks one form through three attempts: an empty name that never reaches the engine, a refused
// request, and a successful one. The later steps rely on the form keeping what the earlier ones
// left in it.
TEST_F(GroupScreensTest, CreateFormChecksOnlyTheNameAndCutsProvinceAndCity) {
  auto create = openCreate(false);
  EXPECT_EQ(create->title(), "建立新群组");
  EXPECT_EQ(create->_groupName->placeholder, "群组名称");

  create->createGroupBtn();  // empty name
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->message, "请输入名称");
  EXPECT_EQ(callCount("createGroup"), 0u);
  closeAlerts();

  // Blanks pass the screen; the province keeps its first 50 characters, shown in its field.
  create->_groupName->setText("   ");
  // Blanks are trimmed before the cut: two spaces, 60 characters and a line break give 50
  // characters. Cutting first would spend two of the 50 places on the spaces and leave 48.
  create->_groupProvince->setText("  " + groupScreensRepeat("省", 60) + "\n");
  create->_groupCity->setText(" 北京 ");
  create->createGroupBtn();
  EXPECT_EQ(lastAlert(), nullptr);
  const auto sent = argumentsOf("createGroup");
  // An exact count, asserted because the checks below index into the arguments by position.
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[0], "   ");
  EXPECT_EQ(sent[2], groupScreensRepeat("省", 50));
  EXPECT_EQ(sent[3], "北京");
  EXPECT_EQ(create->_groupProvince->text(), groupScreensRepeat("省", 50));
  EXPECT_EQ(sent[1], "1");  // no type chosen: the engine's default
  EXPECT_EQ(sent[6], "1");  // public by default
  EXPECT_TRUE(overlayShows(*create->view(), "正在创建群组"));

  // A refusal is shown and the form keeps its contents.
  answer("createGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    // The answer carries the client number of the recorded request, by which it finds its way back
    // to the form that asked.
    table.onCreateGroup(clientNo, 560011, "");
  });
  EXPECT_EQ(overlayTexts(*create->view()).back().rfind("errorCode:560011", 0), 0u);
  EXPECT_EQ(create->_groupName->text(), "   ");

  // "其他" and the verified choice; success stores the group with its notices on and opens
  // the invitation for the new id.
  create->selectType(*create->typeButton);
  ASSERT_TRUE(create->menuView->superview());
  // The tag of a type button is also the type that is sent: 13 here comes back as argument 1 of
  // the next request.
  auto other = std::dynamic_pointer_cast<UIButton>(create->myScrollView->viewWithTag(13));
  ASSERT_TRUE(other);
  create->menuListBtnClicked(*other);
  EXPECT_FALSE(create->menuView->superview());
  EXPECT_EQ(create->label5->text(), "其他");
  create->chageModeBtn(*create->modeButton(2));
  EXPECT_TRUE(create->_authGroup->highlighted);
  EXPECT_FALSE(create->_publicGroup->highlighted);
  create->_groupName->setText("周末读书会");
  // Province and city are emptied because the form still holds the values of the refused attempt.
  create->_groupProvince->setText("");
  create->_groupCity->setText("");
  create->createGroupBtn();
  EXPECT_EQ(argumentsOf("createGroup")[1], "13");
  EXPECT_EQ(argumentsOf("createGroup")[6], "2");
  answer("createGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onCreateGroup(clientNo, 200, "g77");
  });
  auto invite = std::dynamic_pointer_cast<InviteJoinViewController>(top());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->groupId, "g77");
  EXPECT_FALSE(invite->isDiscuss);
  EXPECT_FALSE(invite->isGroupCreateSuccess);
  // This is the check that proves the row was stored. For an unknown group the two lookups below
  // would answer true and false as well, since those are their defaults.
  EXPECT_EQ(IMMsgDBAccess::sharedInstance().getGroupNameOfId("g77"), "周末读书会");
  EXPECT_TRUE(IMMsgDBAccess::sharedInstance().isNoticeOfGroupId("g77"));
  EXPECT_FALSE(IMMsgDBAccess::sharedInstance().isDiscussOfGroupId("g77"));
}

TEST_F(GroupScreensTest, DiscussionFormHasNoModeChoiceAndSendsTheDiscussionFlag) {
  auto create = openCreate(true);
  // Both are null pointers: a discussion's form never builds the mode buttons, as opposed to
  // hiding them.
  EXPECT_FALSE(create->_publicGroup);
  EXPECT_FALSE(create->modeButton(1));
  EXPECT_EQ(create->title(), "建立新讨论组");
  create->_groupName->setText("小组");
  create->createGroupBtn();
  const auto sent = argumentsOf("createGroup");
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[9], "1");  // a discussion
  EXPECT_TRUE(overlayShows(*create->view(), "正在创建讨论组"));
}

TEST_F(GroupScreensTest, SearchChecksItsTextByMode) {
  struct Case {
    uint64_t mode;
    std::string typed;
    const char* alert;  // none: the search goes out
  };
  // Mode 1 searches by id, mode 2 by name. Blanks alone count as empty, yet " g1" fails the prefix
  // test, so the text is not trimmed before it; "G12" shows that the case matters. The name limit
  // counts characters: 20 times "书" passes although it is 60 bytes long, and 21 times is refused.
  const Case cases[] = {
      {1, " \n", "输入内容为空"},
      {1, " g1", "群组id的前缀是'g'"},
      {1, "G12", "群组id的前缀是'g'"},
      {1, "g" + groupScreensRepeat("1", 30), nullptr},  // no length limit by id
      {2, groupScreensRepeat("书", 21), "输入的内容在20个字内"},
      {2, groupScreensRepeat("书", 20), nullptr},
      {2, "Gx", nullptr},  // no prefix test by name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new screen for each case, popped again at the end, so no alert or text of one case reaches
    // the next.
    auto screen = show(std::make_shared<SearchGroupViewController>(c.mode));
    // Calls of earlier cases stay recorded, so a refused search is shown by a count that does not
    // move.
    const size_t before = callCount("searchPublicGroups");
    search(*screen, c.typed);
    if (c.alert) {
      ASSERT_TRUE(lastAlert());
      EXPECT_EQ(lastAlert()->title, "提示");
      EXPECT_EQ(lastAlert()->message, c.alert);
      EXPECT_EQ(callCount("searchPublicGroups"), before);
    } else {
      EXPECT_EQ(lastAlert(), nullptr);
      EXPECT_EQ(argumentsOf("searchPublicGroups"),
                (std::vector<std::string>{std::to_string(c.mode), c.typed}));
    }
    closeAlerts();
    navigation->popViewControllerAnimated(false);
    settle();
  }
}

TEST_F(GroupScreensTest, SearchResultsOpenTheChatOrTheApplyScreenAndAFailureClearsThem) {
  auto modes = show(std::make_shared<SearchModeViewController>());
  modes->tableViewDidSelectRowAtIndexPath(*modes->tableView, NSIndexPath{0, 1});
  settle();
  auto screen = std::dynamic_pointer_cast<SearchGroupViewController>(top());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "模糊查询");
  // Makes g1 a group the user belongs to, while g2 stays foreign; the two taps below differ in
  // nothing else.
  DeviceDBHelper::sharedInstance().joinGroupArray.push_back(std::make_shared<ECGroup>("g1"));

  search(*screen, "读书");
  answer("searchPublicGroups", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onSearchPublicGroup(clientNo, 200,
                              R"({"groups":[{"groupId":"g1","name":"读书会","permission":1},)"
                              R"({"groupId":"g2","name":"读书社","permission":2}]})");
  });
  // Reading starts at row 1, because row 0 of this table is not a result. The empty last part
  // means that the join label is hidden here.
  EXPECT_EQ(rowTexts(*screen->_tableView, 1),
            (std::vector<std::string>{"读书会|群组id:g1|", "读书社|群组id:g2|"}));
  EXPECT_EQ(IMMsgDBAccess::sharedInstance().getGroupNameOfId("g2"), "读书社");

  // Not a member: the apply screen with the found group.
  screen->tableViewDidSelectRowAtIndexPath(*screen->_tableView, NSIndexPath{0, 2});
  settle();
  auto apply = std::dynamic_pointer_cast<ApplyJoinGroupViewController>(top());
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->applyGroup->groupId, "g2");
  // The mode comes from "permission" in the search answer; the apply screen needs it to choose how
  // to join.
  EXPECT_EQ(apply->applyGroup->mode, 2u);
  navigation->popViewControllerAnimated(false);
  settle();

  // A failure after a success clears the results and says why.
  search(*screen, "读书");
  answer("searchPublicGroups", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onSearchPublicGroup(clientNo, 171139, "");
  });
  EXPECT_TRUE(screen->_resultArray.empty());
  // The one row left is row 0, which is there without results too.
  EXPECT_EQ(screen->_tableView->numberOfRowsInSection(0), 1);
  EXPECT_EQ(overlayTexts(*screen->view()).back().rfind("errorCode:171139", 0), 0u);
  // A success with no groups has its own message, apart from the error code of a failure.
  search(*screen, "无");
  answer("searchPublicGroups", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onSearchPublicGroup(clientNo, 200, R"({"groups":[]})");
  });
  EXPECT_TRUE(overlayShows(*screen->view(), "获取到的群组为空"));

  // A member: the chat over the first screen.
  search(*screen, "读书");
  answer("searchPublicGroups", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onSearchPublicGroup(clientNo, 200, R"({"groups":[{"groupId":"g1","name":"读书会"}]})");
  });
  screen->tableViewDidSelectRowAtIndexPath(*screen->_tableView, NSIndexPath{0, 1});
  settle();
  // The search and mode screens are gone: only the first screen and the chat remain.
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(navigation->viewControllers()[0], first);
  EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(top()));
}

TEST_F(GroupScreensTest, ApplyShowsTheDetailsAndJoinsByMode) {
  const auto openApply = [&](uint64_t mode) {
    auto group = std::make_shared<ECGroup>("g5");
    group->mode = mode;
    auto apply = std::make_shared<ApplyJoinGroupViewController>();
    apply->applyGroup = group;
    return show(apply);
  };
  // Puts an extra screen between the first one and the apply screen. The later check for a stack
  // of two thereby proves that screens in the middle are dropped.
  navigation->pushViewController(std::make_shared<UIViewController>(), false);
  auto apply = openApply(2);
  EXPECT_EQ(argumentsOf("getGroupDetail"), (std::vector<std::string>{"g5"}));
  answer("getGroupDetail", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    // The answer leaves out the permission, so the mode set by the search must survive it, and its
    // empty announcement must turn into the "no announcement" text.
    table.onQueryGroupDetail(clientNo, 200, R"({"name":"读书会","owner":"1001","declared":""})");
  });
  EXPECT_EQ(apply->tellLabel->text(), "  该群组无公告");
  EXPECT_EQ(apply->groupOwner->text(), "  群主:1001");
  EXPECT_EQ(apply->groupName->text(), "  群名字:读书会");
  EXPECT_EQ(apply->groupLabel->text(), "  群ID:g5");
  EXPECT_EQ(apply->title(), "读书会");
  EXPECT_EQ(apply->applyGroup->mode, 2u);  // kept

  // Verified: the reason alert; an empty reason still sends.
  apply->joinBtnClicked();
  auto reason = lastAlert();
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->title, "理由");
  EXPECT_EQ(reason->message, "加入群组理由");
  ASSERT_TRUE(TestUser::chooseButton(*reason, reason->firstOtherButtonIndex()));
  // An empty reason travels as an empty text; the public join further down sends "(null)", that
  // is, no reason at all.
  EXPECT_EQ(argumentsOf("joinGroup"), (std::vector<std::string>{"g5", ""}));
  answer("joinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onJoinGroup(clientNo, 200);
  });
  EXPECT_TRUE(overlayShows(*apply->view(), "申请加入已发出，请等待群主同意请求"));
  // A verified join only files a request, so the screen stays until the owner agrees.
  EXPECT_EQ(top(), apply);

  // Modes 0 and 3 do nothing.
  for (uint64_t mode : {0u, 3u}) {
    apply->applyGroup->mode = mode;
    const size_t before = callCount("joinGroup");
    apply->joinBtnClicked();
    EXPECT_EQ(lastAlert(), nullptr);
    EXPECT_EQ(callCount("joinGroup"), before);
  }

  // 590017 counts as joined: the chat over the first screen, so going back leads there.
  apply->applyGroup->mode = 2;
  // Called directly with a reason, which skips the alert: what matters here is the answer's code.
  apply->joinGroup("g5", std::string("想加入"));
  answer("joinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onJoinGroup(clientNo, 590017);
  });
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(navigation->viewControllers()[0], first);
  EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(top()));

  // Public: joined at once; a failure is shown and the screen stays.
  navigation->popToRootViewControllerAnimated(false);
  auto open = openApply(1);
  open->joinBtnClicked();
  EXPECT_EQ(argumentsOf("joinGroup"), (std::vector<std::string>{"g5", "(null)"}));
  answer("joinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onJoinGroup(clientNo, 560020);
  });
  EXPECT_EQ(top(), open);
  EXPECT_EQ(overlayTexts(*open->view()).back().rfind("errorCode:560020", 0), 0u);
  // Trying again after the failure must send a new request, so the failure may not leave the
  // button blocked.
  open->joinBtnClicked();
  answer("joinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onJoinGroup(clientNo, 200);
  });
  EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(top()));
}

TEST_F(GroupScreensTest, HomeMenuAndNoticeRowOpenTheGroupScreens) {
  auto home = std::make_shared<MainViewController>();
  auto homeNavigation = std::make_shared<UINavigationController>(home);
  window->setRootViewController(homeNavigation);
  settle();
  // Opens the menu, picks `entry` and returns the screen that came up. The menu's handler goes by
  // the button's title, so a button made here with the right title does the work of the real one.
  const auto choose = [&](const std::string& entry) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitle(entry, UIControlStateNormal);
    home->rightBtnClicked();
    home->menuListBtnClicked(*button);
    settle();
    EXPECT_FALSE(home->menuView->superview()) << entry;
    return homeNavigation->topViewController();
  };
  EXPECT_TRUE(std::dynamic_pointer_cast<SearchModeViewController>(choose("搜索群组")));
  homeNavigation->popToRootViewControllerAnimated(false);
  auto create = std::dynamic_pointer_cast<CreateGroupViewController>(choose("创建群组"));
  ASSERT_TRUE(create);
  EXPECT_EQ(create->isDiscussOrGroupName, "群组");
  EXPECT_FALSE(create->isDiscuss);
  homeNavigation->popToRootViewControllerAnimated(false);
  // A discussion starts with the invitation and has no id yet, unlike a group, which is created
  // first and invites afterwards.
  auto discussion = std::dynamic_pointer_cast<InviteJoinViewController>(choose("创建讨论组"));
  ASSERT_TRUE(discussion);
  EXPECT_TRUE(discussion->isDiscuss);
  EXPECT_TRUE(discussion->groupId.empty());
  // Alerts raised on the way are cancelled, so that they do not lie over the steps that follow.
  for (const auto& alert : UIAlertView::visibleAlertViews()) {
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  }
  homeNavigation->popToRootViewControllerAnimated(false);
  auto settings = std::dynamic_pointer_cast<SettingViewController>(choose("设置"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->userName, "1001");
  homeNavigation->popToRootViewControllerAnimated(false);
  EXPECT_TRUE(std::dynamic_pointer_cast<MultiVideoConfListViewController>(choose("视频会议")));
  homeNavigation->popToRootViewControllerAnimated(false);

  // The notice row of the session list opens the notices through the home.
  ECJoinGroupMsg notice;
  notice.groupId = "g1";
  notice.member = "2001";
  notice.sender = "10089";
  notice.dateCreated = "1700000000000";
  DeviceDBHelper::sharedInstance().addNewGroupMessage(notice);
  // The session list was filled before the notice was added, so it has to be prepared again before
  // its row 0 can be the notice.
  home->sessionView->prepareDisplay();
  settle();
  home->sessionView->tableViewDidSelectRowAtIndexPath(*home->sessionView->tableView,
                                                      NSIndexPath{0, 0});
  settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<GroupNoticeViewController>(
      homeNavigation->topViewController()));
  homeNavigation->popToRootViewControllerAnimated(false);
  window->setRootViewController(navigation);
  settleAll();
}

TEST_F(GroupScreensTest, NoticeRowShowsItsStateWord) {
  struct Case {
    int64_t confirm;
    bool statusShown;
    const char* status;
    double contentInset;
  };
  // The inset grows from 90 to 150 when the state word is shown, which takes 60 from the content:
  // a cell 320 wide leaves 230 or 170. The value 7 stands for any unlisted state and reads like 1.
  const Case cases[] = {{0, false, "", 90}, {1, true, "点击查看", 150}, {2, true, "已处理", 150},
                        {7, true, "点击查看", 150}};
  // One cell serves all cases, as a reused table row would, so each state has to replace the word
  // and width that the one before it left.
  GroupNoticeTableViewCell cell(UITableViewCellStyleDefault, "n");
  const double width = cell.frame().size.width;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirm);
    cell.setCellConfirm(c.confirm);
    EXPECT_EQ(cell.cellConfirm(), c.confirm);
    EXPECT_EQ(!cell.confirmLabel->hidden, c.statusShown);
    EXPECT_EQ(cell.confirmLabel->text(), c.status);
    EXPECT_EQ(cell.contentLabel->frame().size.width, width - c.contentInset);
  }
  EXPECT_EQ(cell.portraitImg->image->name(), "personal_portrait");
}

}  // namespace
