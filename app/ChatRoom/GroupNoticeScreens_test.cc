/*
 * Drives the group notice screen and the invitation screen against a simulated client, tapping
 * through the user interface where it can. A test fills the notice store or the address book,
 * opens a screen, reads the recorded arguments of the engine call and then plays the reply by
 * invoking the matching callback. The stores and managers are shared instances, so the fixtures
 * set up their contents before a screen opens. Expected texts are compared literally, so a change
 * of wording in a screen must be made here too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/GroupNoticeTableViewCell.h"
#include "app/ChatRoom/GroupNoticeViewController.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/InviteJoinListViewCell.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/GroupScreenTest.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

using platform::uikit::TestUser;

// Makes a notice with the fields common to the kinds. A larger time makes it newer, and the small
// offsets used here keep the number of digits the same, so text order and number order agree.
template <typename Notice>
std::shared_ptr<Notice> groupNoticeOf(const std::string& groupId, int64_t time) {
  auto notice = std::make_shared<Notice>();
  notice->groupId = groupId;
  notice->sender = "10089";
  notice->dateCreated = std::to_string(1700000000000 + time);
  return notice;
}

// Stores the group "g1" with the name "读书会" before each test, so a notice for "g1" that carries no
// group name of its own can still show one.
class GroupNoticeScreensTest : public chatroom::test::GroupScreenTest {
 protected:
  void SetUp() override {
    GroupScreenTest::SetUp();
    auto known = std::make_shared<ECGroup>("g1");
    known->name = "读书会";
    IMMsgDBAccess::sharedInstance().addGroupIDs({known});
  }
  std::shared_ptr<GroupNoticeViewController> openNotices() {
    return show(std::make_shared<GroupNoticeViewController>());
  }
  // Gives "sentence|state" for each row from top to bottom. It asks the data source directly, so
  // rows the table hasn't laid out are included.
  static std::vector<std::string> rowStates(GroupNoticeViewController& screen) {
    std::vector<std::string> states;
    UITableView& table = *screen.tableView;
    for (int64_t row = 0; row < screen.tableViewNumberOfRowsInSection(table, 0); ++row) {
      auto cell = std::dynamic_pointer_cast<GroupNoticeTableViewCell>(
          screen.tableViewCellForRowAtIndexPath(table, NSIndexPath{0, row}));
      states.push_back(cell->contentLabel->text() + "|" + cell->confirmLabel->text());
    }
    return states;
  }
};

// The screen is never shown here: sentenceOf works on the notice and the stored names alone. The
// cases cover the fallbacks too: a person appears by nickname, else by account, and a group
// missing from the store appears by the notice's name, else by its id.
TEST_F(GroupNoticeScreensTest, EachKindHasItsSentence) {
  GroupNoticeViewController screen;
  const auto inviter = groupNoticeOf<ECInviterMsg>("g1", 1);
  inviter->admin = "1002";
  inviter->nickName = "Lin Wei";
  const auto reasoned = groupNoticeOf<ECInviterMsg>("g1", 1);
  reasoned->admin = "1002";
  reasoned->nickName = "Lin";
  // The "%@" must come out unchanged, which shows that the reason is not treated as a format
  // string.
  reasoned->declared = "一起读%@";
  const auto proposer = groupNoticeOf<ECProposerMsg>("g1", 2);
  proposer->proposer = "1003";  // no nickname, no name: the account
  proposer->declared = "想加入";
  const auto join = groupNoticeOf<ECJoinGroupMsg>("g1", 3);
  join->member = "2001";
  join->nickName = "Bo";
  const auto quit = groupNoticeOf<ECQuitGroupMsg>("g1", 4);
  quit->member = "2001";
  quit->nickName = "Bo";
  const auto removed = groupNoticeOf<ECRemoveMemberMsg>("g1", 5);
  removed->member = "2001";
  removed->nickName = "Bo";
  const auto replyInvite = groupNoticeOf<ECReplyInviteGroupMsg>("g1", 6);
  replyInvite->member = "2001";
  replyInvite->nickName = "Bo";
  replyInvite->admin = "1001";
  // In a reply 2 stands for agreement and gives "同意"; the 1 in the next notice gives "拒绝".
  replyInvite->confirm = 2;
  const auto replyJoin = groupNoticeOf<ECReplyJoinGroupMsg>("g1", 7);
  replyJoin->member = "2001";
  replyJoin->nickName = "Bo";
  replyJoin->confirm = 1;
  const auto modify = groupNoticeOf<ECModifyGroupMsg>("g1", 8);
  modify->member = "2001";
  // The changes are shown as JSON with the spaces taken out, even those inside a value: "周 末 会"
  // becomes "周末会".
  modify->modifyDic = {{"name", "周 末 会"}};
  const auto admin = groupNoticeOf<ECChangeAdminMsg>("g1", 9);
  admin->member = "2001";
  admin->nickName = "Bo";
  const auto dismissed = groupNoticeOf<ECDismissGroupMsg>("g404", 10);  // unknown, no name
  // Chooses the word "讨论组" where the next notice, without the flag, gets "群组".
  dismissed->isDiscuss = true;
  const auto named = groupNoticeOf<ECDismissGroupMsg>("g405", 11);
  named->groupName = "旧群";

  struct Case {
    std::shared_ptr<ECGroupNoticeMessage> notice;
    const char* sentence;
  };
  const Case cases[] = {
      {dismissed, "讨论组\"g404\"被解散"},
      {named, "群组\"旧群\"被解散"},
      {inviter, "\"Lin Wei\"邀请您加入\"读书会\"群组"},
      {reasoned, "\"Lin\"邀请您加入\"读书会\"群组,理由:一起读%@"},
      {proposer, "\"1003\"申请加入群组\"读书会\",理由:想加入"},
      {join, "\"Bo\"加入群组\"读书会\""},
      {quit, "\"Bo\"退出群组\"读书会\""},
      {removed, "\"Bo\"被移除群组\"读书会\""},
      {replyInvite, "\"Bo\"同意\"1001\"的邀请加入群组\"读书会\""},
      {replyJoin, "群组\"读书会\"拒绝\"Bo\"的加入申请"},
      {modify, "\"2001\"修改群组\"读书会\"信息:{\"name\":\"周末会\"}"},
      {admin, "\"Bo\"成为\"读书会群组的管理员\""},
  };
  for (const Case& c : cases) {
    // The message type is printed on failure to tell which kind went wrong.
    EXPECT_EQ(screen.sentenceOf(*c.notice), c.sentence) << c.notice->messageType;
  }
  // A notice that is not a modification has no change text.
  EXPECT_EQ(GroupNoticeViewController::changeText(*join), "");
}

// An invitation opens the sheet just with confirm 1, while an application opens it with 0 or 1.
// Neither does once confirm is 2.
TEST_F(GroupNoticeScreensTest, OnlyWaitingInvitationsAndOpenApplicationsOpenTheSheet) {
  struct Case {
    bool application;
    int64_t confirm;
    bool sheet;
  };
  const Case cases[] = {{false, 0, false}, {false, 1, true},  {false, 2, false},
                        {true, 0, true},   {true, 1, true},   {true, 2, false}};
  // Rising times make the first case the oldest notice, which fixes the row each case ends up in.
  int64_t time = 0;
  for (const Case& c : cases) {
    if (c.application) {
      auto notice = groupNoticeOf<ECProposerMsg>("g1", ++time);
      notice->proposer = "1002";
      notice->confirm = c.confirm;
      // Differs from the stored name "读书会", so the sheet's title reveals which of the two was
      // used.
      notice->groupName = "通知里的名字";
      DeviceDBHelper::sharedInstance().addNewGroupMessage(*notice);
    } else {
      auto notice = groupNoticeOf<ECInviterMsg>("g1", ++time);
      notice->admin = "1002";
      notice->confirm = c.confirm;
      notice->groupName = "通知里的名字";
      DeviceDBHelper::sharedInstance().addNewGroupMessage(*notice);
    }
  }
  auto screen = openNotices();
  // Must hold before the loop, which pairs rows with cases by index.
  ASSERT_EQ(screen->messageArray.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // With six cases, row 0 shows cases[5] and row 5 shows cases[0].
    const Case& c = cases[std::size(cases) - 1 - i];  // newest first
    SCOPED_TRACE(i);
    screen->tableViewDidSelectRowAtIndexPath(*screen->tableView,
                                             NSIndexPath{0, static_cast<int64_t>(i)});
    auto sheets = TestUser::actionSheets();
    EXPECT_EQ(!sheets.empty(), c.sheet);
    for (const auto& sheet : sheets) {
      EXPECT_EQ(sheet->title, "通知里的名字");  // the notice's own, not the stored name
      // Closed through the cancel button, so that the next row's check doesn't find this sheet
      // still open.
      sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
  }
}

// Two applications by "1002" are answered with one refusal. The reply has to mark both rows, and a
// failed reply none.
TEST_F(GroupNoticeScreensTest, RefusingAnApplicationMarksEveryNoticeOfThatApplicant) {
  for (int64_t time : {1, 2}) {
    auto notice = groupNoticeOf<ECProposerMsg>("g1", time);
    notice->proposer = "1002";
    notice->nickName = "Cy";
    notice->confirm = 1;
    DeviceDBHelper::sharedInstance().addNewGroupMessage(*notice);
  }
  // An invitation from someone else, newest of the three, which the refusal must leave waiting.
  auto other = groupNoticeOf<ECInviterMsg>("g1", 3);
  other->admin = "1005";
  other->confirm = 1;
  DeviceDBHelper::sharedInstance().addNewGroupMessage(*other);
  auto screen = openNotices();
  EXPECT_EQ(rowStates(*screen),
            (std::vector<std::string>{"\"1005\"邀请您加入\"读书会\"群组|点击查看",
                                      "\"Cy\"申请加入群组\"读书会\"|点击查看",
                                      "\"Cy\"申请加入群组\"读书会\"|点击查看"}));

  // Row 1 is the newer application; row 0 holds the invitation.
  screen->tableViewDidSelectRowAtIndexPath(*screen->tableView, NSIndexPath{0, 1});
  auto sheets = TestUser::actionSheets();
  ASSERT_EQ(sheets.size(), 1u);
  // Found by title, so the test doesn't depend on the order of the buttons. It stays -1 if the
  // title is missing.
  int64_t refuse = -1;
  for (int64_t i = 0; i < sheets[0]->numberOfButtons(); ++i) {
    if (sheets[0]->buttonTitleAtIndex(i) == "拒绝") refuse = i;
  }
  ASSERT_TRUE(TestUser::chooseButton(*sheets[0], refuse));
  // The last argument carries the answer: 1 refuses here, and the invitation further down is
  // accepted with 2.
  EXPECT_EQ(argumentsOf("ackJoinGroupRequest"), (std::vector<std::string>{"g1", "1002", "1"}));
  EXPECT_TRUE(overlayShows(*screen->view(), "请稍等..."));

  // A failure leaves the notices waiting; a success marks both of that applicant.
  answer("ackJoinGroupRequest", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onReplyRequestJoinGroup(clientNo, 560040);
  });
  // A position of 0 means the text starts with the code; what follows it is left open.
  EXPECT_EQ(overlayTexts(*screen->view()).back().rfind("errorCode:560040", 0), 0u);
  EXPECT_EQ(rowStates(*screen)[1], "\"Cy\"申请加入群组\"读书会\"|点击查看");
  // Sends the same answer again without the sheet, this time to get a success.
  screen->replyJoinGroup("g1", "1002", GroupNoticeViewController::kRefuse);
  answer("ackJoinGroupRequest", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onReplyRequestJoinGroup(clientNo, 200);
  });
  // Both applications change although one row was tapped, because the marking goes by group and
  // applicant. The invitation keeps its state.
  EXPECT_EQ(rowStates(*screen),
            (std::vector<std::string>{"\"1005\"邀请您加入\"读书会\"群组|点击查看",
                                      "\"Cy\"申请加入群组\"读书会\"|已处理",
                                      "\"Cy\"申请加入群组\"读书会\"|已处理"}));

  // An invitation accepted: 590017 counts as success.
  screen->replyInviteGroup("g1", "1005", GroupNoticeViewController::kAgree);
  EXPECT_EQ(argumentsOf("ackInviteJoinGroupRequest"),
            (std::vector<std::string>{"g1", "1005", "2"}));
  answer("ackInviteJoinGroupRequest",
         [](const ClientCallbackInterface& table, unsigned int clientNo) {
           table.onReplyInviteJoinGroup(clientNo, 590017);
         });
  // The applications were marked before; now the invitation in row 0 follows.
  EXPECT_EQ(rowStates(*screen)[0], "\"1005\"邀请您加入\"读书会\"群组|已处理");
}

// Clearing has to empty the screen's array, the table and the store together, and to post the
// notification once even when there was nothing to clear.
TEST_F(GroupNoticeScreensTest, ClearEmptiesTheStoreAndTellsTheSessionList) {
  auto notice = groupNoticeOf<ECJoinGroupMsg>("g1", 1);
  notice->member = "2001";
  DeviceDBHelper::sharedInstance().addNewGroupMessage(*notice);
  for (int round = 0; round < 2; ++round) {  // the second with nothing left
    // A new log each round, so the count of 1 belongs to that round's clearing.
    chatroom::test::NotificationLog posts({DeviceDBHelper::kMainViewDidAppearNotification});
    auto screen = openNotices();
    EXPECT_EQ(screen->title(), "系统通知");
    EXPECT_EQ(screen->messageArray.size(), round == 0 ? 1u : 0u);
    screen->clearBtnClicked();
    EXPECT_EQ(posts.count(DeviceDBHelper::kMainViewDidAppearNotification), 1u);
    EXPECT_TRUE(screen->messageArray.empty());
    EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(DeviceDBHelper::sharedInstance().getLatestHundredGroupNotice().empty());
    // Back to the previous screen before the next round opens a new one on the now empty store.
    navigation->popViewControllerAnimated(false);
    settle();
  }
}

// --- Invitations.

class InviteJoinScreensTest : public chatroom::test::GroupScreenTest {
 protected:
  // Four contacts with different initials give four sections of one row: 0 is Ann (2001), 1 is Bo
  // (1002), 2 is Cy (3003) and 3 is Me (1001), the signed-in account. The tests tick by these
  // section numbers.
  void SetUp() override {
    GroupScreenTest::SetUp();
    writeBook(R"([{"firstName": "Ann", "phones": [{"label": "x", "value": "2001"}]},
                  {"firstName": "Bo", "phones": [{"label": "x", "value": "1002"}]},
                  {"firstName": "Cy", "phones": [{"label": "x", "value": "3003"}]},
                  {"firstName": "Me", "phones": [{"label": "x", "value": "1001"}]}])");
  }
  // The contacts sit in a shared manager and would otherwise last beyond this test.
  void dropScreens() override {
    AddressBookManager::sharedInstance().clearAllData();
    GroupScreenTest::dropScreens();
  }
  // The temporary stream is closed at the end of its statement, so the file is complete before the
  // manager's contacts are cleared. Clearing is needed because the manager could otherwise go on
  // serving the former book.
  static void writeBook(const std::string& json) {
    std::ofstream(platform::ABAddressBook::filePath(), std::ios::trunc) << json;
    AddressBookManager::sharedInstance().clearAllData();
  }
  // The fields are set before show, since the screen reads them as it loads. waits decides the
  // confirm value that the invitation sends.
  std::shared_ptr<InviteJoinViewController> openInvite(const std::string& groupId, bool discuss,
                                                        bool waits = false) {
    auto invite = std::make_shared<InviteJoinViewController>();
    invite->groupId = groupId;
    invite->isDiscuss = discuss;
    invite->isGroupCreateSuccess = waits;
    return show(invite);
  }
  // Taps the row of the contact in section `section` (one contact a section here).
  static void tick(InviteJoinViewController& screen, int64_t section) {
    auto cell = std::dynamic_pointer_cast<InviteJoinListViewCell>(
        screen.tableView->cellForRowAtIndexPath(NSIndexPath{section, 0}));
    // A failed ASSERT leaves this helper but not the calling test, which runs on to its own
    // checks.
    ASSERT_TRUE(cell);
    ASSERT_TRUE(TestUser::tap(*cell->contentView()));
  }
  static std::string buttonTitle(InviteJoinViewController& screen) {
    return screen.inviteBtn->titleForState(UIControlStateNormal).value_or("");
  }
};

TEST_F(InviteJoinScreensTest, TicksCountAndTheButtonFollowsThem) {
  // An extra screen under the invitation: the check at the end then shows that opening the chat
  // removes it as well, leaving the first screen and the chat.
  navigation->pushViewController(std::make_shared<UIViewController>(), false);
  auto invite = openInvite("g1", false);
  EXPECT_EQ(invite->title(), "邀请加入群组");
  EXPECT_EQ(invite->allAddressKeys, (std::vector<std::string>{"A", "B", "C", "M"}));
  EXPECT_EQ(buttonTitle(*invite), "下一步");

  // Refused with an alert, and the count stays at 0.
  tick(*invite, 3);  // the user's own account
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->message, "不能邀请自己");
  EXPECT_EQ(invite->countLabel->text(), "一共勾选了0个人");
  closeAlerts();

  tick(*invite, 0);
  EXPECT_EQ(invite->countLabel->text(), "一共勾选了1个人");
  EXPECT_EQ(buttonTitle(*invite), "邀请");
  // Kept across the next tap, so the second image check looks at the same cell object.
  auto cell = std::dynamic_pointer_cast<InviteJoinListViewCell>(
      invite->tableView->cellForRowAtIndexPath(NSIndexPath{0, 0}));
  EXPECT_EQ(cell->selecImage->image->name(), "select_account_list_checked");
  tick(*invite, 0);
  EXPECT_EQ(invite->countLabel->text(), "一共勾选了0个人");
  EXPECT_EQ(buttonTitle(*invite), "下一步");
  EXPECT_EQ(cell->selecImage->image->name(), "select_account_list_unchecked");

  // Nothing ticked: the group's chat without a request.
  invite->inviteBtnClicked();
  settle();
  // For an existing group, ticking nobody is allowed: the button leads to the chat and no
  // invitation is sent.
  EXPECT_EQ(callCount("inviteJoinGroup"), 0u);
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(navigation->viewControllers()[0], first);
  EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(top()));
}

// Runs once for each confirm value. In each round the first attempt fails and the second succeeds,
// so the retry is covered as well.
TEST_F(InviteJoinScreensTest, GroupInvitationSendsItsConfirmAndOpensTheChat) {
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits);
    auto invite = openInvite("g1", false, waits);
    // Bo is ticked before Ann, against the order of the list, to show that the accounts are sent
    // in the order of the ticks.
    tick(*invite, 1);
    tick(*invite, 0);
    invite->inviteBtnClicked();
    EXPECT_TRUE(overlayShows(*invite->view(), "正在邀请好友"));
    // After the accounts come their number, 2, and the confirm value: "1" normally, "2" when
    // isGroupCreateSuccess is set.
    EXPECT_EQ(argumentsOf("inviteJoinGroup"),
              (std::vector<std::string>{"g1", "", "1002,2001", "2", waits ? "2" : "1"}));
    answer("inviteJoinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
      table.onInviteJoinGroup(clientNo, 560050);
    });
    EXPECT_EQ(top(), invite);  // a failure keeps the ticks
    EXPECT_EQ(invite->selectedArray.size(), 2u);
    // Sent again without new ticks, which works because the failure kept the selection.
    invite->inviteBtnClicked();
    answer("inviteJoinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
      table.onInviteJoinGroup(clientNo, 200);
    });
    EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(top()));
    // Removes the chat so that the next round starts from the first screen.
    navigation->popToRootViewControllerAnimated(false);
    settle();
  }
}

// A discussion doesn't exist until it is created, so two requests follow each other: the reply to
// the first brings the id that the second needs.
TEST_F(InviteJoinScreensTest, DiscussionIsCreatedWithTheTickedNamesThenInvited) {
  auto invite = openInvite("", true);
  // Already "邀请" with nobody ticked, where a group shows "下一步", since a discussion can't go on
  // without members.
  EXPECT_EQ(buttonTitle(*invite), "邀请");
  invite->inviteBtnClicked();  // nothing ticked
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->message, "讨论组没有邀请成员");
  closeAlerts();

  tick(*invite, 0);
  tick(*invite, 1);
  tick(*invite, 2);
  invite->inviteBtnClicked();
  const auto created = argumentsOf("createGroup");
  // Checked first because index 9 is read below.
  ASSERT_EQ(created.size(), 10u);
  // The ticked names, joined with "、", become the name of the discussion.
  EXPECT_EQ(created[0], "Ann、Bo、Cy");
  EXPECT_EQ(created[9], "1");
  answer("createGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onCreateGroup(clientNo, 200, "g8");
  });
  EXPECT_TRUE(IMMsgDBAccess::sharedInstance().isDiscussOfGroupId("g8"));
  // Sent by the creation reply itself, without another tap: it carries the new id "g8", the three
  // accounts in tick order and their number.
  EXPECT_EQ(argumentsOf("inviteJoinGroup"),
            (std::vector<std::string>{"g8", "", "2001,1002,3003", "3", "1"}));
  answer("inviteJoinGroup", [](const ClientCallbackInterface& table, unsigned int clientNo) {
    table.onInviteJoinGroup(clientNo, 200);
  });
  auto chat = std::dynamic_pointer_cast<ChatViewController>(top());
  ASSERT_TRUE(chat);
  // The chat stands directly on the first screen; the invitation screen is gone from the stack.
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// The limit counts UTF-16 units, not bytes. Two names of 25 letters joined by "、" make 51 units,
// so the last "b" is cut: 25 + 1 + 24 = 50.
TEST_F(InviteJoinScreensTest, DiscussionNameKeepsFiftyUnitsWithoutSplittingAPair) {
  const auto contact = [](const std::string& name) {
    auto person = std::make_shared<AddressBook>();
    person->setName(name);
    return person;
  };
  struct Case {
    std::vector<std::string> names;
    std::string joined;
  };
  // 49 letters and a character of two units make 51. A cut at 50 would leave half a pair, so the
  // result stops at 49, while a name of exactly 50 is kept whole.
  const std::string fortyNine(49, 'a');
  const Case cases[] = {
      {{"Ann"}, "Ann"},
      {{std::string(25, 'a'), std::string(25, 'b')}, std::string(25, 'a') + "、" +
                                                         std::string(24, 'b')},
      {{fortyNine + "\xF0\x9F\x98\x80"}, fortyNine},  // the pair would be split: left out
      {{std::string(50, 'c')}, std::string(50, 'c')},
  };
  for (const Case& c : cases) {
    std::vector<std::shared_ptr<AddressBook>> contacts;
    for (const auto& name : c.names) contacts.push_back(contact(name));
    EXPECT_EQ(InviteJoinViewController::discussName(contacts), c.joined);
  }
}

// With no contacts to offer, the screen reports success and its alert's button returns to the
// first screen, for a group and a discussion alike.
TEST_F(InviteJoinScreensTest, EmptyBookSaysCreatedAndItsButtonGoesToTheFirstScreen) {
  for (bool discuss : {false, true}) {
    SCOPED_TRACE(discuss);
    writeBook("[]");
    // Makes the stack three deep, so that ending with one screen proves a return to the root and
    // not a single step back.
    navigation->pushViewController(std::make_shared<UIViewController>(), false);
    auto invite = openInvite(discuss ? "" : "g1", discuss);
    EXPECT_TRUE(invite->isOpen);
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "创建成功");
    ASSERT_TRUE(TestUser::chooseButton(*alert, 0));
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
  }
  // Members given are left out of the list.
  writeBook(R"([{"firstName": "Ann", "phones": [{"label": "x", "value": "2001"}]},
                {"firstName": "Bo", "phones": [{"label": "x", "value": "1002"}]}])");
  auto invite = std::make_shared<InviteJoinViewController>();
  auto member = std::make_shared<ECGroupMember>();
  member->memberId = "2001";
  // Given before the screen loads; "2001" is Ann's number in the book.
  invite->showTableView = {member};
  show(invite);
  // Ann's section loses its row but keeps its key, so the sections after it don't shift.
  EXPECT_EQ(invite->tableViewNumberOfRowsInSection(*invite->tableView, 0), 0);
  EXPECT_EQ(invite->allAddressKeys, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
