#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ContactListViewController.h"
#include "app/ChatRoom/CreateGroupViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/GroupCardViewController.h"
#include "app/ChatRoom/GroupNoticeTableViewCell.h"
#include "app/ChatRoom/GroupNoticeViewController.h"
#include "app/ChatRoom/InviteJoinListViewCell.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/PersonInfoViewController.h"
#include "app/ChatRoom/SessionViewCell.h"
#include "app/ChatRoom/SettingViewController.h"
#include "app/feed/ChinaViewController.h"
#include "app/feed/IssueTrendsEditViewController.h"
#include "app/feed/IssueTrendsViewController.h"
#include "app/feed/MyCameraController.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/ShouYe.h"
#include "app/shell/MyAlertView.h"
#include "app/social/ChartCell.h"
#include "app/social/MessageViewController.h"
#include "app/social/MessageXiaoZhiTiao.h"
#include "app/social/NotesViewController.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECMessage.h"
#include "module/media_file/source/WavRecordingWriter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "testing/child/ChildProcess.h"
#include "testing/connector/WireClient.h"
#include "testing/peer/PeerProcess.h"
#include "tests/app/AppInstance.h"

// The application end to end with a second instance or the program's own chat module: chats
// between two instances, a booked chat on both, posting a photo and exchanging short notes.

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;
using namespace app_e2e_internal;

// The instance with the program's own chat module: the started chat opens the real chat screen,
// and its texts travel through the loopback connector to a peer playing the host.
class ChatEndToEnd : public AppEndToEnd {
 protected:
  void SetUp() override {
    AppEndToEnd::SetUp();
    ChatModuleServices::install(std::make_shared<PalvorChatModule>());
  }

  // 1001 signs in by phone, meets the started-chat notice of its booking and enters the chat.
  void enterStartedChat() {
    ASSERT_NO_FATAL_FAILURE(AppInstance::enterStartedChat(
        [&] {
          for (int tick = 0; tick < 6; ++tick) clock->advanceAndRun(1s);
        },
        chat));
  }
  // Types `text` into the chat's input and sends it with the return key.
  void say(const std::string& text) { say(*chat, text); }
  void say(ChatViewController& screen, const std::string& text) {
    auto input = screen.inputTextView()->internalTextView();
    ASSERT_TRUE(input->becomeFirstResponder());
    ASSERT_TRUE(TestUser::type(*input, text));
    ASSERT_TRUE(TestUser::pressReturn(*input));
  }

  std::shared_ptr<ChatViewController> chat;
};

TEST_F(ChatEndToEnd, TheStartedChatCarriesTextsBothWays) {
  ASSERT_NO_FATAL_FAILURE(enterStartedChat());

  testbed::WireClient host(servers->connector().port());
  ASSERT_TRUE(host.login(kAppKey, kAppToken, "2001"));
  ASSERT_NO_FATAL_FAILURE(say("hello Anna"));
  PushMsgInner pushed;
  auto push = host.pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  ASSERT_TRUE(testbed::WireClient::parseBody(*push, &pushed));
  EXPECT_EQ(pushed.msgcontent(), "hello Anna");
  EXPECT_EQ(pushed.msgsender(), "1001");
  ASSERT_TRUE(pumpUntil([&] {
    return !chat->messageArray().empty() &&
           chat->messageArray().back()->messageState == kECMessageStateSendSuccess;
  }));

  ASSERT_TRUE(host.sendText("1001", "hi Lin"));
  ASSERT_TRUE(pumpUntil([&] { return chat->messageArray().size() == 2; }));
  EXPECT_EQ(chat->messageArray()[1]->messageState, kECMessageStateReceived);
  EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*chat->messageArray()[1]->messageBody).text, "hi Lin");
  chat->inputTextView()->internalTextView()->resignFirstResponder();
  clock->advanceAndRun(1s);
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/ChatEndToEnd-chat.png", 2);
}

// Two instances chat through the loopback servers. A (1001) is the instance in this process;
// B (2001, the host A booked) is the program in a child process with a home of its own, driven
// by its script: it opens the chat module's home, where A's row counts A's texts, enters the
// chat, reads them and replies; the reply reaches A's chat screen. Both draw their screens.
class TwoInstancesChat : public ChatEndToEnd {
 protected:
  TwoInstancesChat() {
    scenario_["accounts"][1]["weChatKey"] = "wx-anna";
    // B's own booking is far off: it signs B's engine in without a notice over B's screens.
    scenario_["bookings"].push_back(
        {{"orderId", 5003}, {"user", 2001}, {"host", 1001}, {"startsIn", 7200}});
  }

  // Starts B on its script (of apps/palvor/scripts), its screens drawn into `pictures`.
  void startB(const std::string& script = "chat-host.txt",
              const std::string& pictures = platform::uikit::test::artifactsFolder() +
                                            "/TwoInstancesChat-B") {
    b = startProgram(*servers, bHome.path(), script, pictures);
    ASSERT_TRUE(b->started());
  }
  // True once B printed `line` (a step as "  ok  N: STEP" with `line` its STEP); pumps this
  // instance meanwhile.
  bool bSaid(const std::string& line, bool step = true) { return programSaid(*b, line, step); }
  // What B printed, once it ended (a failed step ends it, with the texts on its screen).
  std::string bOutput() { return programOutput(*b); }
  // The same for any instance, waiting up to `patience`.
  static bool said(testbed::PeerProcess& instance, const std::string& line, bool step = true,
                   std::chrono::seconds patience = kGuard) {
    return programSaid(instance, line, step, patience);
  }
  static std::string output(testbed::PeerProcess& instance) { return programOutput(instance); }

  platform::test::TemporaryFolder bHome;
  std::unique_ptr<testbed::PeerProcess> b;
};

TEST_F(TwoInstancesChat, BCountsAsTextsOnTheRowReadsThemAndReplies) {
  ASSERT_NO_FATAL_FAILURE(enterStartedChat());
  ASSERT_NO_FATAL_FAILURE(startB());
  ASSERT_TRUE(bSaid("snapshot 01-chat-home")) << bOutput();
  ASSERT_NO_FATAL_FAILURE(say("first from Lin"));
  ASSERT_TRUE(bSaid("unread 1001 1 300")) << bOutput();
  ASSERT_NO_FATAL_FAILURE(say("second from Lin"));
  ASSERT_TRUE(bSaid("unread 1001 2")) << bOutput();

  // B read both texts in the chat, and the row's badge went; B's reply arrives here.
  ASSERT_TRUE(pumpUntil([&] {
    const auto& shown = chat->messageArray();
    return !shown.empty() && shown.back()->messageState == kECMessageStateReceived;
  })) << bOutput();
  const auto& shown = chat->messageArray();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*shown[2]->messageBody).text, "hello from Anna");
  EXPECT_EQ(shown[0]->messageState, kECMessageStateSendSuccess);
  EXPECT_EQ(shown[1]->messageState, kECMessageStateSendSuccess);
  ASSERT_TRUE(bSaid("palvor: script passed", /*step=*/false)) << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();
  chat->inputTextView()->internalTextView()->resignFirstResponder();
  clock->advanceAndRun(1s);
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/TwoInstancesChat-A-chat.png",
      2);
}

// The booked chat on two instances: A (1001, this process, on the manual clock) books a slot of
// host B (2001) through the host page; the store's clock moves to seconds before the slot; B, the
// program in a child process, signs in and its activation brings the countdown, then the
// started-chat notice, whose "进入聊天室" opens the chat with A. A's activation does the same on
// A's clock. Both are signed in at the connector.
class BookedChatOnTwoInstances : public TwoInstancesChat {
 protected:
  // The slot starts this many seconds after the clock moved; B counts them on the real clock.
  static constexpr int64_t kLead = 6;

  BookedChatOnTwoInstances() {
    scenario_ = BookingEndToEnd::scenario();
    scenario_["accounts"][1]["weChatKey"] = "wx-anna";
  }
  std::string picture(const std::string& name) {
    const std::string folder = platform::uikit::test::artifactsFolder() + "/" + kSuite;
    std::filesystem::create_directories(folder);
    return folder + "/" + name + ".png";
  }
  static constexpr const char* kSuite = "BookedChatOnTwoInstances";
};

TEST_F(BookedChatOnTwoInstances, BothSeeTheCountdownAndTheStartAndEnterTheChat) {
  ASSERT_NO_FATAL_FAILURE(openHostPage());
  ASSERT_NO_FATAL_FAILURE(bookFirstSlot());
  testbed::ScenarioStore& store = *servers->appServer().scenario();
  const auto orders = store.booking().orders();
  ASSERT_EQ(orders.size(), 1u);
  testbed::AppServerRequest move;
  move.path = "testbed/moveClock.do";
  const auto toStart =
      std::chrono::duration_cast<std::chrono::seconds>(orders[0].startsAt - store.booking().now());
  move.fields = {{"seconds", std::to_string(toStart.count() - kLead)}};
  ASSERT_EQ(json::parse(store.answer(move)->body)["success"], true);

  // B's activation asks while the store's clock stands (this process's manual clock).
  ASSERT_NO_FATAL_FAILURE(
      startB("booking-host.txt", platform::uikit::test::artifactsFolder() + "/" + kSuite + "/B"));
  ASSERT_TRUE(bSaid("snapshot 01-countdown")) << bOutput();

  // A, back on the booking tab (the tabs' first screens carry the notices), is activated: the
  // countdown after a second, the started chat at the slot's start.
  bookingTab->popToRootViewControllerAnimated(false);
  UIApplication::sharedApplication()->enterBackground();
  UIApplication::sharedApplication()->becomeActive();
  ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
  ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted.load(); }));
  clock->advanceAndRun(1s);
  EXPECT_TRUE(shows("距离聊天开始还有 00:0" + std::to_string(kLead - 1)));
  platform::uikit::Snapshot::writePNG(*delegate->window, picture("A-01-countdown"), 2);
  for (int64_t tick = 0; tick < kLead; ++tick) clock->advanceAndRun(1s);
  ASSERT_TRUE(pumpUntil([&] { return button("进入聊天室") != nullptr; }));
  EXPECT_FALSE(shows("距离聊天开始还有"));
  platform::uikit::Snapshot::writePNG(*delegate->window, picture("A-02-started-chat"), 2);
  ASSERT_TRUE(TestUser::tap(*button("进入聊天室")));
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(pumpUntil([&] {
    auto shown = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    chat = std::dynamic_pointer_cast<ChatViewController>(shown->topViewController());
    return chat != nullptr;
  }));
  EXPECT_EQ(chat->sessionId(), "2001");
  platform::uikit::Snapshot::writePNG(*delegate->window, picture("A-03-chat"), 2);

  // B showed both notices on its own clock and entered the chat with A.
  ASSERT_TRUE(bSaid("chat 1001")) << bOutput();
  ASSERT_TRUE(bSaid("palvor: script passed", /*step=*/false)) << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();
  std::set<std::string> signedIn;
  for (const auto& login : servers->connector().requests(kMsgTypeUserAuth)) {
    UserAuthInner sent;
    if (testbed::WireClient::parseLengthDelimited(login.body, &sent)) {
      signedIn.insert(sent.username());
    }
  }
  EXPECT_EQ(signedIn, (std::set<std::string>{"1001", "2001"}));
  EXPECT_TRUE(servers->connector().isOnline("1001"));
}

// The group screens on three instances: A (1001, this process) opens the chat module's home,
// where the engine's profile prompt comes first; A creates the verified group "周末读书会" of type
// "朋友", names itself "读书会主持" on its member card and invites B (2001, from A's address book)
// from the invitation screen, which then opens the group's chat. B (the program,
// groups-member.txt) sees the "系统通知" row count the invitation, reads it, finds the group
// joined, picks A in the "@" member list (the chat screen refuses the Chinese mention) and sends a
// Latin text, which reaches A. C (1002, the program, groups-applicant.txt) searches "读书",
// applies with a reason; A's "同意" in the notices makes C a member, and C's text reaches A and B.
// An invitation into a second group that waits for the answer reaches C, started again on a
// short script, as "点击查看"; C's "同意" makes C a member there too. The instances' scripts signal
// each other through a pair folder, where this test writes the owner's signals.
class GroupScreensEndToEnd : public TwoInstancesChat {
 protected:
  static constexpr auto kPatience = std::chrono::seconds(240);

  GroupScreensEndToEnd() {
    scenario_["accounts"].push_back({{"userId", 1002},
                                     {"mobile", "13800138002"},
                                     {"password", "palvor02"},
                                     {"nickName", "Zhang Min"},
                                     {"sex", "1"},
                                     {"weChatKey", "wx-zhangmin"}});
    scenario_["accounts"].push_back({{"userId", 2002},
                                     {"mobile", "john@palvor.test"},
                                     {"password", "host2002"},
                                     {"nickName", "John Brown"}});
    // C's booking, far off, signs C's engine in.
    scenario_["bookings"].push_back(
        {{"orderId", 5002}, {"user", 1002}, {"host", 2002}, {"startsIn", 7200}});
  }

  template <typename Screen>
  std::shared_ptr<Screen> topOf(UINavigationController& navigation) {
    std::shared_ptr<Screen> found;
    EXPECT_TRUE(pumpUntil([&] {
      found = std::dynamic_pointer_cast<Screen>(navigation.topViewController());
      return found != nullptr;
    }));
    return found;
  }
  // The program on `script` with a home and pictures of its own, signalling through the pair.
  std::unique_ptr<testbed::PeerProcess> startMember(const platform::test::TemporaryFolder& home,
                                                    const std::string& script,
                                                    const std::string& pictures) {
    auto started = startProgram(
        *servers, home.path(), script,
        platform::uikit::test::artifactsFolder() + "/GroupScreens-" + pictures, pair.path());
    EXPECT_TRUE(started->started());
    return started;
  }
  static std::string script(const std::string& name) {
    return std::string(PALVOR_SOURCE_DIR) + "/apps/palvor/scripts/" + name;
  }
  static std::string testScript(const std::string& name) {
    return std::string(PALVOR_SOURCE_DIR) + "/tests/app/scripts/" + name;
  }
  // What the owner's script signals, for the other instances.
  void signal(const std::string& name) { std::ofstream(pair.file(name)) << "\n"; }
  // Selects the row of the table holding the first visible cell of type Cell that `matches`.
  template <typename Cell>
  bool selectRowOf(const std::function<bool(Cell&)>& matches) {
    delegate->window->layoutIfNeeded();
    auto cell = TestUser::find<Cell>(*delegate->window, matches);
    if (!cell) return false;
    for (auto up = cell->superview(); up; up = up->superview()) {
      if (auto table = std::dynamic_pointer_cast<UITableView>(up)) {
        auto path = table->indexPathForCell(cell.get());
        return path && TestUser::selectRow(*table, *path);
      }
    }
    return false;
  }
  // True once the chat shows a received text `text` from `sender`.
  bool chatShows(ChatViewController& chat, const std::string& text, const std::string& sender) {
    return platform::RunLoop::main().runUntil(
        [&] {
          for (const auto& message : chat.messageArray()) {
            auto* body = dynamic_cast<ECTextMessageBody*>(message->messageBody.get());
            if (body && body->text == text && message->from == sender) return true;
          }
          return false;
        },
        kPatience);
  }
  // From the chat home: the "系统通知" row counting one, the application's row "点击查看", "同意"
  // on its sheet, and the row handled.
  void agreeOnNotice(UINavigationController& navigation) {
    ASSERT_TRUE(pumpUntil([&] {
      return selectRowOf<SessionViewCell>([](SessionViewCell& row) {
        return row.nameLabel()->text() == "系统通知" && !row.unReadLabel()->hidden &&
               row.unReadLabel()->text() == "1";
      });
    }));
    auto notices = topOf<GroupNoticeViewController>(navigation);
    ASSERT_TRUE(notices);
    ASSERT_TRUE(pumpUntil([&] {
      return selectRowOf<GroupNoticeTableViewCell>([](GroupNoticeTableViewCell& row) {
        return row.confirmLabel->text() == "点击查看" &&
               row.contentLabel->text().find("申请加入群组\"周末读书会\"") != std::string::npos;
      });
    }));
    auto sheets = TestUser::actionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    int64_t agree = -1;
    for (int64_t i = 0; i < sheets[0]->numberOfButtons(); ++i) {
      if (sheets[0]->buttonTitleAtIndex(i) == "同意") agree = i;
    }
    ASSERT_TRUE(TestUser::chooseButton(*sheets[0], agree));
    ASSERT_TRUE(pumpUntil([&] {
      return TestUser::find<GroupNoticeTableViewCell>(*delegate->window,
                                                      [](GroupNoticeTableViewCell& row) {
                                                        return row.confirmLabel->text() == "已处理";
                                                      }) != nullptr;
    }));
    platform::uikit::Snapshot::writePNG(
        *delegate->window,
        platform::uikit::test::artifactsFolder() + "/GroupScreens-A-notice-handled.png", 2);
  }
  // Creates the verified group `name` of type "朋友" from the form; the invitation screen.
  std::shared_ptr<InviteJoinViewController> createGroup(UINavigationController& navigation,
                                                        const std::string& name) {
    auto create = std::make_shared<CreateGroupViewController>();
    create->isDiscussOrGroupName = "群组";
    navigation.pushViewController(create, false);
    create->loadViewIfNeeded();
    create->_groupName->setText(name);
    create->selectType(*create->typeButton);
    auto friends = std::dynamic_pointer_cast<UIButton>(create->myScrollView->viewWithTag(2));
    EXPECT_TRUE(friends);
    if (!friends) return nullptr;
    create->menuListBtnClicked(*friends);
    create->chageModeBtn(*create->modeButton(2));
    create->createGroupBtn();
    return topOf<InviteJoinViewController>(navigation);
  }
  // Ticks the contact `name` on the invitation screen.
  bool tick(InviteJoinViewController& invite, const std::string& name) {
    delegate->window->layoutIfNeeded();
    auto row = TestUser::find<InviteJoinListViewCell>(
        *invite.view(),
        [&](InviteJoinListViewCell& cell) { return cell.nameLabel->text() == name; });
    return row && TestUser::tap(*row->contentView());
  }

  // The logout requests the connector received from `account`.
  size_t logoutsOf(const std::string& account) {
    size_t count = 0;
    for (const auto& request : servers->connector().requests(kMsgTypeLogout)) {
      count += request.account == account;
    }
    return count;
  }
  // What the sqlite3 shell prints for `query` on the database file `path`.
  static std::string sqlite(const std::string& path, const std::string& query) {
    const std::string command = "sqlite3 -readonly '" + path + "' '" + query + "'";
    std::string printed;
    if (FILE* shell = popen(command.c_str(), "r")) {
      char buffer[256];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;) printed.append(buffer, n);
      pclose(shell);
    }
    return printed;
  }

  platform::test::TemporaryFolder pair;
  platform::test::TemporaryFolder cHome;
  std::unique_ptr<testbed::PeerProcess> c;
};

TEST_F(GroupScreensEndToEnd, ThreeMembersMakeAGroupApplyApproveAndTalk) {
  std::filesystem::create_directories(
      std::filesystem::path(platform::ABAddressBook::filePath()).parent_path());
  std::filesystem::copy_file(
      std::string(PALVOR_SOURCE_DIR) + "/testing/fixtures/addressbook/groups.json",
      platform::ABAddressBook::filePath(), std::filesystem::copy_options::overwrite_existing);
  ASSERT_NO_FATAL_FAILURE(enterStartedChat());
  auto navigation = chat->navigationController();
  ASSERT_TRUE(navigation);
  chat->inputTextView()->internalTextView()->resignFirstResponder();
  navigation->popToRootViewControllerAnimated(false);
  chat.reset();
  navigation->pushViewController(std::make_shared<MainViewController>(), false);

  // The engine has no profile of A's: the form comes first; its save reaches the connector.
  auto profile = topOf<PersonInfoViewController>(*navigation);
  ASSERT_TRUE(profile);
  profile->_nickNameField->setText("Lin Wei");
  profile->chageModeBtn(*profile->sexButton(1));
  profile->saveBtnClicked();
  auto chatHome = topOf<MainViewController>(*navigation);
  ASSERT_TRUE(chatHome);
  EXPECT_EQ(DemoGlobalClass::sharedInstance().nickName(), "Lin Wei");
  // The contacts page lists A's address book by letter, after the entry row's blank index.
  ASSERT_TRUE(chatHome->contactView);
  chatHome->contactView->loadViewIfNeeded();
  EXPECT_EQ(chatHome->contactView->allAddressKeys, (std::vector<std::string>{" ", "A", "M"}));

  b = startMember(bHome, script("groups-member.txt"), "B");
  c = startMember(cHome, script("groups-applicant.txt"), "C");
  ASSERT_TRUE(said(*b, "signal member-in-chat-home", true, kPatience)) << bOutput();

  // A creates the group, names itself on its card and invites B.
  auto invite = createGroup(*navigation, "周末读书会");
  ASSERT_TRUE(invite);
  const std::string groupId = invite->groupId;
  ASSERT_EQ(groupId.rfind("g", 0), 0u);
  auto card = std::make_shared<GroupCardViewController>(groupId);
  navigation->pushViewController(card, false);
  ASSERT_TRUE(pumpUntil([&] { return card->groupMember->memberId.has_value(); }));
  card->groupMember->display = "读书会主持";
  card->saveBtnClicked();
  ASSERT_EQ(topOf<InviteJoinViewController>(*navigation), invite);
  ASSERT_TRUE(tick(*invite, "Anna"));
  EXPECT_EQ(invite->countLabel->text(), "一共勾选了1个人");
  invite->inviteBtnClicked();
  auto groupChat = topOf<ChatViewController>(*navigation);
  ASSERT_TRUE(groupChat);
  EXPECT_EQ(groupChat->sessionId(), groupId);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  signal("group-made");

  // B's notice, group page and member list; its Chinese mention is refused, its Latin text
  // reaches A.
  ASSERT_TRUE(said(*b, "snapshot 03-group-page", true, kPatience)) << bOutput();
  ASSERT_TRUE(bSaid("wait 不能发送中文")) << bOutput();
  ASSERT_TRUE(chatShows(*groupChat, "hello everyone", "2001")) << bOutput();

  // C applies; A's notices count the application, and "同意" makes C a member.
  ASSERT_TRUE(said(*c, "signal applicant-asked", true, kPatience)) << output(*c);
  EXPECT_EQ(servers->connector().groupMembers(groupId), (std::vector<std::string>{"1001", "2001"}));
  navigation->pushViewController(std::make_shared<MainViewController>(), false);
  ASSERT_NO_FATAL_FAILURE(agreeOnNotice(*navigation));
  EXPECT_EQ(servers->connector().groupMembers(groupId),
            (std::vector<std::string>{"1001", "2001", "1002"}));
  navigation->popToViewController(groupChat.get(), false);

  // C's text reaches A and B.
  ASSERT_TRUE(chatShows(*groupChat, "hello from Zhang", "1002")) << output(*c);
  ASSERT_TRUE(said(*c, "palvor: script passed", false, kPatience)) << output(*c);
  EXPECT_EQ(c->finish(), 0) << output(*c);

  // B turns its message sound off: A's next text only vibrates there.
  ASSERT_TRUE(said(*b, "signal member-sound-off", true, kPatience)) << bOutput();
  ASSERT_NO_FATAL_FAILURE(say(*groupChat, "see you on Saturday"));
  ASSERT_TRUE(said(*b, "palvor: script passed", false, kPatience)) << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();
  groupChat->inputTextView()->internalTextView()->resignFirstResponder();
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/GroupScreens-A-chat.png", 2);

  // A second group's invitation that waits for the answer: C, started again, answers "同意".
  navigation->popToRootViewControllerAnimated(false);
  navigation->pushViewController(std::make_shared<MainViewController>(), false);
  auto second = createGroup(*navigation, "周日读书会");
  ASSERT_TRUE(second);
  const std::string secondId = second->groupId;
  second->isGroupCreateSuccess = true;
  ASSERT_TRUE(tick(*second, "Min"));
  second->inviteBtnClicked();
  ASSERT_TRUE(topOf<ChatViewController>(*navigation));
  EXPECT_EQ(servers->connector().groupMembers(secondId), std::vector<std::string>{"1001"});
  c = startMember(cHome, testScript("groups-applicant-invited.txt"), "C2");
  ASSERT_TRUE(said(*c, "palvor: script passed", false, kPatience)) << output(*c);
  EXPECT_EQ(c->finish(), 0) << output(*c);
  EXPECT_EQ(servers->connector().groupMembers(secondId),
            (std::vector<std::string>{"1001", "1002"}));

  // B again: the sound stays off after the restart; "清空" empties the stored notices and keeps
  // the groups; the logout reaches the connector.
  const size_t logoutsBefore = logoutsOf("2001");
  b = startMember(bHome, testScript("groups-member-restarted.txt"), "B2");
  ASSERT_TRUE(said(*b, "signal member-restarted", true, kPatience)) << bOutput();
  ASSERT_TRUE(DeviceChatHelper::sharedInstance()->sendTextMessage("anyone up?", groupId));
  ASSERT_TRUE(said(*b, "signal member-cleared", true, kPatience)) << bOutput();
  const std::string store =
      bHome.path() + "/Library/Caches/" + platform::MD5::hex("2001") + "/im_demo.db";
  EXPECT_EQ(sqlite(store, "SELECT count(*) FROM im_groupnotice;"), "0\n");
  EXPECT_NE(sqlite(store, "SELECT groupId FROM im_groupinfo2;").find(groupId), std::string::npos);
  ASSERT_TRUE(said(*b, "palvor: script passed", false, kPatience)) << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();
  EXPECT_EQ(logoutsOf("2001"), logoutsBefore + 1);

  // A logs out from the settings: the connector sees it, and the chat home's session list, which
  // observes the connection, shows the link lost (code 10) once A is back there.
  navigation->pushViewController(std::make_shared<MainViewController>(), false);
  ASSERT_TRUE(topOf<MainViewController>(*navigation));
  navigation->pushViewController(std::make_shared<SettingViewController>(), false);
  ASSERT_TRUE(pumpUntil([&] { return shows("新消息声音"); }));
  // The row's text is a label on a button without a title.
  ASSERT_TRUE(TestUser::tapAt(*delegate->window, CGPointMake(160, 521)));
  ASSERT_TRUE(pumpUntil([&] { return !TestUser::alertViews().empty(); }));
  auto confirm = TestUser::alertViews().back();
  int64_t sure = -1;
  for (int64_t i = 0; i < confirm->numberOfButtons(); ++i) {
    if (confirm->buttonTitleAtIndex(i) == "确定") sure = i;
  }
  ASSERT_TRUE(TestUser::chooseButton(*confirm, sure));
  ASSERT_TRUE(pumpUntil([&] { return logoutsOf("1001") == 1; }));
  navigation->popViewControllerAnimated(false);
  ASSERT_TRUE(pumpUntil([&] { return shows("无法连接到服务器"); }));
  platform::uikit::Snapshot::writePNG(
      *delegate->window,
      platform::uikit::test::artifactsFolder() + "/GroupScreens-A-logged-out.png", 2);
}

}  // namespace

namespace {

// A photo posted from the home tab on a manual clock: an album picture, then one taken with the
// camera, a caption and a held-down voice caption, sent to the store, found again in the China
// grid and its voice played in the details.
class PostingEndToEnd : public AppInstance {
 protected:
  PostingEndToEnd() : AppInstance(scenario()) {}
  // Account 1001 has given 100 likes, received 66 and written 100 comments: posting is open.
  static json scenario() {
    json made = kScenario;
    made["photos"] = json::array();
    made["likes"] = json::array();
    for (int picId = 1; picId <= 100; ++picId) {
      made["photos"].push_back({{"picId", picId}, {"userId", 2001}});
      made["likes"].push_back({{"userId", 1001}, {"picId", picId}});
    }
    made["photos"].push_back({{"picId", 101}, {"userId", 1001}, {"picDesc", "Old one"}});
    for (int liker = 0; liker < 66; ++liker) {
      made["likes"].push_back({{"userId", 3000 + liker}, {"picId", 101}});
    }
    return made;
  }
  void SetUp() override {
    clock.emplace();
    AppInstance::SetUp();
    tessaromedia::WavRecordingWriter::Install();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::AVCaptureDevice::resetForTest();
    ShouYeViewController::setIssueTrendsMaker([] {
      auto picker = std::make_shared<IssueTrendsViewController>();
      picker->isHead = true;
      return picker;
    });
    for (int i = 0; i < 100; ++i) {
      testbed::AppServerRequest comment;
      comment.path = "userPicComment/save.do";
      comment.fields = {{"commentContent", "Nice " + std::to_string(i)},
                        {"commenterId", "1001"},
                        {"pcId", "1"},
                        {"fatherCommentId", "0"},
                        {"commentederId", "2001"}};
      servers->appServer().scenario()->answer(comment);
    }
  }
  void TearDown() override {
    ShouYeViewController::setIssueTrendsMaker(nullptr);
    platform::AVAudioRecorder::setWriterFactory({});
    AppInstance::TearDown();
    clock.reset();
  }
  std::vector<testbed::AppServerRequest> posts() const {
    std::vector<testbed::AppServerRequest> found;
    for (const auto& request : servers->appServer().requests()) {
      if (request.path == IssueTrendsEditViewController::kPostPath) found.push_back(request);
    }
    return found;
  }
  size_t cameraAlbumPictures() const {
    const auto folder = std::filesystem::path(platform::ALAssetsLibrary::albumsFolder()) /
                        platform::ALAssetsLibrary::kCameraAlbum;
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; ++it) {
      ++count;
    }
    return count;
  }
  std::optional<platform::test::ScopedManualClock> clock;
};

TEST_F(PostingEndToEnd, AnAlbumThenACameraPictureWithCaptionAndVoiceReachTheChinaGrid) {
  platform::test::addAlbumPicture("Holiday", "1.png", 0xFF204080, 400, 300);
  auto tabs = launchSignedIn();
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
  auto root = std::dynamic_pointer_cast<ShouYeViewController>(home->viewControllers().front());
  ASSERT_TRUE(root && root->timeButton);

  // The post panel is open to this account.
  ASSERT_TRUE(TestUser::tap(*root->timeButton));
  ASSERT_TRUE(pumpUntil([&] { return button("发照片") != nullptr; }));
  ASSERT_TRUE(TestUser::tap(*button("发照片")));
  auto picker = std::dynamic_pointer_cast<IssueTrendsViewController>(home->topViewController());
  ASSERT_TRUE(picker);
  // The album comes at once, its preview once decoded.
  ASSERT_TRUE(pumpUntil([&] {
    return picker->photosArr.size() == 2 && picker->photoImageView->image->pixelWidth() == 400;
  }));

  // The camera tile: one picture, saved to the album and handed back once.
  ASSERT_TRUE(TestUser::selectItem(*picker->collectionView, {0, 0}));
  pumpUntil([&] {
    return std::dynamic_pointer_cast<MyCameraController>(home->topViewController()) != nullptr;
  });
  auto camera = std::dynamic_pointer_cast<MyCameraController>(home->topViewController());
  ASSERT_TRUE(camera);
  int handedBack = 0;
  camera->imageBlack = [&handedBack,
                        original = camera->imageBlack](const std::shared_ptr<UIImage>& image) {
    ++handedBack;
    original(image);
  };
  ASSERT_TRUE(TestUser::tap(*camera->shutterButton));
  ASSERT_TRUE(pumpUntil([&] { return home->topViewController() == picker; }));
  pumpUntil([&] { return cameraAlbumPictures() == 1; });
  EXPECT_EQ(handedBack, 1);
  EXPECT_EQ(cameraAlbumPictures(), 1u);
  const auto bars =
      platform::AVCaptureDevice(platform::AVCaptureDevicePositionBack).patternColours();
  EXPECT_EQ(picker->photoImageView->image->pixelWidth(), platform::AVCaptureDevice::kFrameWidth);
  EXPECT_EQ(picker->photoImageView->image->pixelAt(100, 360) & 0xF0F0F0, bars[0] & 0xF0F0F0);

  // "下一步", a caption, then 70 s on the record button: a 60-s recording.
  ASSERT_TRUE(TestUser::tapBarButton(*home, *picker->navigationItem()->rightBarButtonItem()));
  auto composer =
      std::dynamic_pointer_cast<IssueTrendsEditViewController>(home->topViewController());
  ASSERT_TRUE(composer);
  ASSERT_TRUE(TestUser::tap(*composer->textExplainButton));
  pumpUntil([&] { return composer->scrollView->contentOffset().x > 0; });
  ASSERT_TRUE(TestUser::type(*composer->explainTextView, "Harbour at dusk"));
  composer->view()->endEditing(true);
  ASSERT_TRUE(TestUser::tap(*composer->recordedButton));
  ASSERT_TRUE(TestUser::pressAndHold(*composer->recorderingButton, std::chrono::seconds(70)));
  EXPECT_EQ(composer->playRecordedButton->currentTitle(), "60”");
  ASSERT_TRUE(TestUser::tapBarButton(*home, *composer->navigationItem()->rightBarButtonItem()));
  ASSERT_TRUE(pumpUntil([&] { return posts().size() == 1; }));
  const testbed::AppServerRequest post = posts()[0];
  EXPECT_EQ(post.field("userId"), "1001");
  EXPECT_EQ(post.field("voiceLen"), "60.000000");
  EXPECT_EQ(post.field("picDesc"), "Harbour at dusk");
  ASSERT_EQ(post.parts.size(), 2u);
  EXPECT_EQ(post.parts[0].name, "myPic");
  EXPECT_EQ(post.parts[0].contentType, "image/png");
  EXPECT_EQ(post.parts[1].name, "myPic1");
  EXPECT_EQ(post.parts[1].data.size(), 44u + 60 * 8000 * 2 * 2);

  // "确定" returns to the home tab; the China grid's pull-down shows the photo.
  ASSERT_TRUE(pumpUntil([&] { return button("确定") != nullptr; }));
  ASSERT_TRUE(TestUser::tap(*button("确定")));
  ASSERT_TRUE(pumpUntil([&] { return home->topViewController() == root; }));
  EXPECT_EQ(tabs->selectedIndex(), 0);
  auto china = std::dynamic_pointer_cast<ChinaViewController>(root->array.back());
  ASSERT_TRUE(china);
  china->loadViewIfNeeded();
  UIScrollViewMJRefresh::mj_header(*china->collectionView)->beginRefreshing();
  ASSERT_TRUE(pumpUntil(
      [&] { return !china->collectionArr.empty() && china->collectionArr.front()->picId == 102; }));
  EXPECT_EQ(china->collectionArr.front()->picDesc, "Harbour at dusk");

  // Its details play the caption.
  auto details = std::make_shared<PicDetailsViewController>();
  details->picId = 102;
  home->pushViewController(details, false);
  ASSERT_TRUE(pumpUntil([&] { return details->voiceButton != nullptr; }));
  ASSERT_TRUE(TestUser::tap(*details->voiceButton));
  ASSERT_TRUE(pumpUntil([&] { return details->timer != nullptr; }));
  const auto voice = std::filesystem::path(platform::Folders::documents()) / "voice_102.wav";
  ASSERT_TRUE(std::filesystem::exists(voice));
  EXPECT_EQ(std::filesystem::file_size(voice), post.parts[1].data.size());
}

}  // namespace

namespace {

const json kNotesScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "sex": "0"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host2001",
     "nickName": "Anna Smith", "weChatKey": "wx-anna"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 7200}],
  "notes": [{"orderId": 5001, "sender": 2001, "paperContent": "Hello, I am Anna"}]
})");

// User A in the test process and host B as a child `palvor` running the notes script, both on
// one loopback application server: the notes pass through it, and each side's pushes are
// collected from it.
class NotesEndToEnd : public AppInstance {
 protected:
  NotesEndToEnd() : AppInstance(kNotesScenario) {}

  // Starts the program with `script`; its output goes to a file of the child's home.
  std::unique_ptr<testbed::ChildProcess> startChild(const std::string& script) {
    servers->prepareHome(childHome.path());
    const std::string program = PALVOR_PROGRAM;
    // The host's screens are kept beside the test's pictures.
    const std::string pictures = platform::uikit::test::artifactsFolder() + "/NotesEndToEnd-host";
    std::filesystem::create_directories(pictures);
    return std::make_unique<testbed::ChildProcess>(
        std::vector<std::string>{program, "--snapshot", pictures, "--script", script},
        testbed::ChildProcess::Setup{
            {"PALVOR_HOME=" + childHome.path(),
             "PALVOR_APP_SERVER_BASE_URL=" + servers->appServer().baseURL()},
            "PALVOR_",
            childHome.file("output.txt")});
  }
  // The child's exit status once it ended (pumping this instance meanwhile); -1 otherwise.
  int awaitChild(testbed::ChildProcess& child) {
    if (!platform::RunLoop::main().runUntil([&] { return child.ended(); },
                                            std::chrono::seconds(120))) {
      return child.kill();
    }
    return child.wait();
  }
  std::string childOutput() {
    std::ifstream in(childHome.file("output.txt"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Hands A's queued pushes to the application as remote notifications.
  size_t deliverPushes(int64_t userId) {
    auto pushes = servers->appServer().scenario()->notes().takePushes(userId);
    for (const json& payload : pushes) {
      UIApplication::sharedApplication()->receiveRemoteNotification(payload);
    }
    return pushes.size();
  }
  std::shared_ptr<MyAlertView> alert() { return TestUser::find<MyAlertView>(*delegate->window); }

  platform::test::TemporaryFolder childHome;
};

TEST_F(NotesEndToEnd, AUserAndAHostTakeTurnsAndThePushBringsTheAnswer) {
  AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);  // the guide seen
  AppUserDefaults::synchronize();
  delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, json::object());
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(tabs);
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
  ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(
      pumpUntil([&] { return AppUserDefaults::objectForKey(AppUserDefaults::kSignIn) == 1; }));

  // A's notes page shows B's greeting with a dot.
  ASSERT_TRUE(TestUser::tapTab(*tabs, 3));
  auto messages = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[3]);
  auto centre = std::dynamic_pointer_cast<MessageViewController>(messages->viewControllers()[0]);
  ASSERT_TRUE(centre);
  ASSERT_TRUE(pumpUntil([&] {
    auto dot = centre->dotOf(1);
    return dot && dot->image != nullptr;
  }));
  ASSERT_TRUE(TestUser::tap(*centre->button2));
  auto notes = std::dynamic_pointer_cast<NotesViewController>(centre->array[1]);
  ASSERT_TRUE(pumpUntil([&] { return notes->tableView2Arr1.size() == 1; }));
  auto row = std::dynamic_pointer_cast<XiaoZhiTiaoTableViewCell>(
      notes->tableView2->cellForRowAtIndexPath(NSIndexPath{0, 0}));
  ASSERT_TRUE(row);
  EXPECT_NE(row->yellowPiontImage->image, nullptr);
  EXPECT_EQ(row->nameLabel->text(), "Anna Smith");

  // A answers after the confirmation (a total of 1); a second note waits for B.
  ASSERT_TRUE(TestUser::selectRow(*notes->tableView2, NSIndexPath{0, 0}));
  std::shared_ptr<XiaoZhiTiaoViewController> exchange;
  ASSERT_TRUE(pumpUntil([&] {
    exchange = std::dynamic_pointer_cast<XiaoZhiTiaoViewController>(messages->topViewController());
    return exchange && exchange->tableView && exchange->tableViewArr.size() == 1;
  }));
  EXPECT_EQ(exchange->tableViewArr[0]->chartMessage()->messageType, 0);
  exchange->textField->setText("Hi Anna, I am Lin");
  ASSERT_TRUE(TestUser::tap(*exchange->biaoQingButton));
  ASSERT_TRUE(alert());
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(alert()->viewWithTag(MyAlertView::kSureButtonTag))));
  ASSERT_TRUE(pumpUntil([&] { return exchange->tableViewArr.size() == 2; }));
  exchange->textField->setText("Are you there?");
  ASSERT_TRUE(TestUser::tap(*exchange->biaoQingButton));
  ASSERT_TRUE(alert());
  const std::vector<std::string> alerted = TestUser::textsIn(*alert());
  EXPECT_NE(std::find(alerted.begin(), alerted.end(), XiaoZhiTiaoViewController::kWaitText),
            alerted.end());
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(alert()->viewWithTag(MyAlertView::kSingleButtonTag))));

  // B, another program, opens the same conversation and replies.
  auto child = startChild(std::string(PALVOR_SOURCE_DIR) + "/apps/palvor/scripts/notes.txt");
  ASSERT_TRUE(child->started());
  ASSERT_EQ(awaitChild(*child), 0) << childOutput();

  // The push brings B's reply to A's exchange, on the left, and A may write again.
  ASSERT_EQ(deliverPushes(1001), 1u);
  ASSERT_TRUE(pumpUntil([&] { return exchange->tableViewArr.size() == 3; }));
  EXPECT_EQ(exchange->tableViewArr[2]->chartMessage()->content, "Hello Lin, see you on Sunday");
  EXPECT_EQ(exchange->tableViewArr[2]->chartMessage()->messageType, 0);
  EXPECT_FALSE(exchange->sendCanHuiFu);
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/NotesEndToEnd-exchange.png");
  exchange->textField->setText("Sunday is fine");
  ASSERT_TRUE(TestUser::tap(*exchange->biaoQingButton));
  ASSERT_TRUE(alert()) << "confirmed, the booking's total being 1 when the screen loaded";
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(alert()->viewWithTag(MyAlertView::kSureButtonTag))));
  ASSERT_TRUE(pumpUntil([&] { return exchange->tableViewArr.size() == 4; }));

  // Back marks the notes seen: the dot and the count go. The server records a request before it
  // handles it, so the wait is for the notes being seen there, not for the request's arrival.
  const size_t seen = requestsTo("mess/seenMesss.do");
  exchange->backClickAction1();
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("mess/seenMesss.do") == seen + 1; }));
  ASSERT_TRUE(
      pumpUntil([&] { return servers->appServer().scenario()->notes().unseenNotes(1001) == 0; }));
  ASSERT_TRUE(pumpUntil([&] { return messages->topViewController() == centre; }));
  // The count asked on the way back may pass the seen mark: the next appearance shows it.
  ASSERT_TRUE(TestUser::tapTab(*tabs, 0));
  ASSERT_TRUE(TestUser::tapTab(*tabs, 3));
  ASSERT_TRUE(pumpUntil([&] {
    auto dot = centre->dotOf(1);
    return messages->topViewController() == centre && dot && dot->image == nullptr &&
           notes->tableView2Arr1.size() == 1 && notes->tableView2Arr1[0]->seenFlg == 1;
  }));
  EXPECT_EQ(servers->appServer().scenario()->notes().unseenNotes(1001), 0);
}

}  // namespace
