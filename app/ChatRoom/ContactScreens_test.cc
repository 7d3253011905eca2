/*
 * Drives the contacts page, the contact detail screen and the call menu through the real chat
 * home, with a fixture file standing for the phone's address book. Each test starts with home
 * alone on a navigation stack; the tests then call the list's table methods directly or push a
 * detail screen, and check the stack, the alerts or the presented screen. The address-book
 * manager, the checker and the call-screen maker are process-wide, so the fixture clears them
 * between tests. The book has to be in place before home is built, since the list reads it while
 * loading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/AddressBookChecker.h"
#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ContactDetailViewController.h"
#include "app/ChatRoom/ContactListViewCell.h"
#include "app/ChatRoom/ContactListViewController.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/testing/AddressBookFixture.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// The chat home over the fixture's address book, on a navigation stack in the key window.
class ContactScreensTest : public chatroom::test::ChatScreenTest {
 protected:
  // The order matters: the base class prepares first, then the file is copied, the manager forgets
  // what it read earlier, and only then is home built. copy_file without options throws when its
  // target exists, so nothing may have written the address book before this point.
  void SetUp() override {
    ChatScreenTest::SetUp();
    std::filesystem::copy_file(chatroom::test::addressBookFixture("people.json"),
                               platform::ABAddressBook::filePath());
    AddressBookManager::sharedInstance().clearAllData();
    home = std::make_shared<MainViewController>();
    navigation = std::make_shared<UINavigationController>(home);
    window->setRootViewController(navigation);
    settle();
  }
  // Takes away the call-screen maker and checker a test may have installed, and empties the
  // manager, so that no test sees another's. Both shared pointers are dropped here because home
  // and navigation would otherwise keep the screens alive.
  void dropScreens() override {
    IncomingCallScreens::install(nullptr);
    AddressBookChecker::install(nullptr);
    AddressBookManager::sharedInstance().clearAllData();
    home.reset();
    navigation.reset();
  }

  ContactListViewController& list() { return *home->contactView; }
  // Starts at section 1 because the entry row's section 0 has a null header, which front() could
  // not be applied to. Reloading first makes the section count match the current keys.
  std::vector<std::string> sectionTitles() {
    std::vector<std::string> titles;
    UITableView& table = *list().tableView;
    table.reloadData();
    for (int64_t s = 1; s < table.numberOfSections(); ++s) {
      std::shared_ptr<UIView> header = list().tableViewViewForHeaderInSection(table, s);
      titles.push_back(TestUser::textsIn(*header).front());
    }
    return titles;
  }
  // The detail screen of `phone` as the list opens it, shown on the stack.
  std::shared_ptr<ContactDetailViewController> openDetail(const std::string& name,
                                                          const std::string& phone) {
    auto detail = std::make_shared<ContactDetailViewController>();
    detail->setDict({UIImage::imageNamed("chatui_head_bg"), name, phone});
    navigation->pushViewController(detail, false);
    settle();
    return detail;
  }
  // Null when the top screen is of another kind, so callers assert it before reading the contact.
  std::shared_ptr<ContactDetailViewController> topDetail() {
    return std::dynamic_pointer_cast<ContactDetailViewController>(
        navigation->topViewController());
  }

  std::shared_ptr<MainViewController> home;
  std::shared_ptr<UINavigationController> navigation;
};

// Six keys give six index titles but only five headers: the blank key keeps its place in the
// index, so that index positions and section numbers stay equal, while its section gets no header
// view and a height of 1 instead of 20.
TEST_F(ContactScreensTest, SectionsFollowTheEntryRowInKeyOrderWithABlankIndexFirst) {
  EXPECT_EQ(list().allAddressKeys, (std::vector<std::string>{" ", "#", "A", "C", "L", "Z"}));
  EXPECT_EQ(list().tableView->sectionIndexTitles(), list().allAddressKeys);
  EXPECT_EQ(sectionTitles(), (std::vector<std::string>{"#", "A", "C", "L", "Z"}));
  UITableView& table = *list().tableView;
  EXPECT_EQ(list().tableViewViewForHeaderInSection(table, 0), nullptr);
  EXPECT_EQ(table.rectForHeaderInSection(0).size.height, 1);
  EXPECT_EQ(table.rectForHeaderInSection(1).size.height, 20);

  auto entry = list().tableViewCellForRowAtIndexPath(table, NSIndexPath{0, 0});
  EXPECT_EQ(entry->reuseIdentifier(), ContactListViewController::kEntryCellId);
  EXPECT_EQ(TestUser::textsIn(*entry), (std::vector<std::string>{"输入联系人账号"}));
  // Section 3 is the key "C", counting from the blank at 0.
  auto row = std::dynamic_pointer_cast<ContactListViewCell>(
      list().tableViewCellForRowAtIndexPath(table, NSIndexPath{3, 0}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->nameLabel->text(), "Cy");
  EXPECT_EQ(row->numberLabel->text(), "2001");  // "宿舍" orders before "工作"

  // No access: the entry row alone.
  platform::ABAddressBook::setAccessGranted(false);
  // Without this the new controller could be given the contacts read while access was still
  // granted. Access is turned back on before the check because the setting outlives this
  // controller.
  AddressBookManager::sharedInstance().clearAllData();
  auto refused = std::make_shared<ContactListViewController>();
  refused->loadViewIfNeeded();
  platform::ABAddressBook::setAccessGranted(true);
  EXPECT_EQ(refused->allAddressKeys, (std::vector<std::string>{" "}));
}

// The order is strict, as a sort needs: "A" against "A" is false both ways. By character code the
// blank is 32, "#" is 35 and "A" is 65, which gives the display order; an empty key has no first
// character and goes before them.
TEST_F(ContactScreensTest, KeyOrderPutsEmptyKeysFirstAndComparesFirstCharacters) {
  struct Case {
    const char* a;
    const char* b;
    bool precedes;
  };
  const Case cases[] = {{" ", "#", true},  {"#", "A", true},  {"Z", "A", false},
                        {"A", "A", false}, {"A", "", false},  {"", "A", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ContactListViewController::keyPrecedes(c.a, c.b), c.precedes)
        << "'" << c.a << "' '" << c.b << "'";
  }
}

// Sections are picked by key position: 4 is "L" and 1 is "#". The detail is popped in between, so
// the second tap starts from home and an unchanged top screen proves that nothing was pushed.
TEST_F(ContactScreensTest, TappingContactsOpensTheDetailOrSaysThereIsNoNumber) {
  UITableView& table = *list().tableView;
  list().tableViewDidSelectRowAtIndexPath(table, NSIndexPath{4, 0});  // 林伟
  std::shared_ptr<ContactDetailViewController> detail = topDetail();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->dict().contact_nameKey, "林伟");
  EXPECT_EQ(detail->dict().contact_phoneKey, "13800138000");
  EXPECT_EQ(detail->dict().contact_imageKey->name(), "chatui_head_bg");
  navigation->popViewControllerAnimated(false);
  settle();

  list().tableViewDidSelectRowAtIndexPath(table, NSIndexPath{1, 0});  // 7号: "+86" cleaned away
  EXPECT_EQ(navigation->topViewController(), home);
  auto alerts = UIAlertView::visibleAlertViews();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0]->title, "提示");
  EXPECT_EQ(alerts[0]->message, "该联系人无电话号码");
  EXPECT_EQ(alerts[0]->tag, ContactListViewController::kNoNumberAlertTag);
  // No delegate, so answering this alert does not reach the list's own alert handler, which serves
  // the typed account.
  EXPECT_EQ(alerts[0]->delegate(), nullptr);
}

// The blank text goes first and the real one second, without going back to home in between. A
// stack of two at the end therefore covers both: had the blank opened a screen, there would be
// three.
TEST_F(ContactScreensTest, TypedAccountIsTrimmedAndBlankOpensNothing) {
  AddressBookChecker::install(AddressBookManager::checker());  // as the program does
  for (const char* typed : {"  \n", " 1002 \t"}) {
    SCOPED_TRACE(typed);
    list().tableViewDidSelectRowAtIndexPath(*list().tableView, NSIndexPath{0, 0});
    std::shared_ptr<UIAlertView> alert;
    // Looks the alert up by its tag, as other alerts may be visible at the same time.
    for (const auto& shown : UIAlertView::visibleAlertViews()) {
      if (shown->tag == ContactListViewController::kAccountAlertTag) alert = shown;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message, "输入你想要联系的用户账号");
    EXPECT_EQ(alert->textFieldAtIndex(0)->keyboardType, UIKeyboardTypeNumbersAndPunctuation);
    alert->textFieldAtIndex(0)->setText(typed);
    // Button 1 is the one that accepts the text; the handler gets this index and the alert's text
    // field holds what was typed.
    ASSERT_TRUE(TestUser::chooseButton(*alert, 1));
    clock_.advanceAndRun(std::chrono::milliseconds(1));
    settle();
  }
  std::shared_ptr<ContactDetailViewController> detail = topDetail();
  ASSERT_TRUE(detail);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);  // the blank entry opened nothing
  EXPECT_EQ(detail->dict().contact_phoneKey, "1002");
  EXPECT_EQ(detail->dict().contact_nameKey, "Cy");  // the address book's name for it
}

// Replaces the file under a loaded list. loadViewIfNeeded does nothing for a view already loaded,
// so the six old keys stay until the pull; after it only the blank and "Z" for Zoe are left.
TEST_F(ContactScreensTest, PullToRefreshReadsTheAddressBookAgain) {
  std::ofstream(platform::ABAddressBook::filePath(), std::ios::trunc)
      << R"([{"firstName": "Zoe", "phones": [{"label": "x", "value": "5"}]}])";
  list().loadViewIfNeeded();
  EXPECT_EQ(list().allAddressKeys.size(), 6u);  // still what it loaded
  UITableView& table = *list().tableView;
  table.setDraggingForTest(true);
  // Pulls the table beyond the refresh view's trigger distance, with 44 more points on top. The
  // offset is set while the table counts as dragged, and the finger is lifted before the end of
  // the drag is reported, the order a real pull has.
  table.setContentOffset(CGPointMake(0, -44 - SRRefreshView::kTriggerDistance));
  table.setDraggingForTest(false);
  list().scrollViewDidEndDragging(table, false);
  EXPECT_EQ(list().allAddressKeys, (std::vector<std::string>{" ", "Z"}));
  EXPECT_FALSE(list().refreshView->isLoading());
  // Two sections show that the table was reloaded too, not just the keys.
  EXPECT_EQ(table.numberOfSections(), 2);
}

// For another account the button follows the SDK's call support, whichever way it was built; for
// "1001" it is hidden in either case. The second detail is pushed over the first, so topDetail
// finds the one for "1001".
TEST_F(ContactScreensTest, CallButtonHiddenForOwnAccountAndWithoutCallSupport) {
  const bool voip = DemoGlobalClass::sharedInstance().isSDKSupportVoIP();
  EXPECT_EQ(openDetail("Lin", "2001")->callButton()->hidden, !voip);
  EXPECT_TRUE(openDetail("Me", "1001")->callButton()->hidden);
  std::shared_ptr<ContactDetailViewController> detail = topDetail();
  EXPECT_EQ(detail->title(), "联系人详情");
  EXPECT_FALSE(detail->imButton()->hidden);
}

// The stack is home, a plain screen and the detail before the tap, and home and the chat after it:
// three become two, so the screens in between are dropped and going back from the chat leads home.
TEST_F(ContactScreensTest, ImLeavesTheFirstScreenAndTheChat) {
  navigation->pushViewController(std::make_shared<UIViewController>(), false);
  std::shared_ptr<ContactDetailViewController> detail = openDetail("Cy", "1002");
  ASSERT_TRUE(TestUser::tap(*detail->imButton()));
  settle();
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(navigation->viewControllers()[0], home);
  auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat);
}

// The recording maker returns screens whose title spells out the call it was asked for, so
// comparing one title checks the kind of call, the name, the numbers and the mode. The last figure
// tells the calls apart: 1 for voice, 0 for landing and 2 for voipCallBack.
TEST_F(ContactScreensTest, CallMenuReachesTheCallScreenMaker) {
  IncomingCallScreens::install(std::make_shared<chatroom::test::RecordingCallScreens>());
  struct Case {
    const char* choice;  // empty: cancel
    const char* presented;
  };
  const Case cases[] = {
      {"", ""},
      {ContactDetailViewController::kVoiceCallTitle, "call Cy 1002 1002 1"},
      {ContactDetailViewController::kVideoCallTitle, "video Cy 1002 0 "},
      {ContactDetailViewController::kLandingCallTitle, "call Cy 1002 1002 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    std::shared_ptr<ContactDetailViewController> detail = openDetail("Cy", "1002");
    detail->voipCallBtnTouch();
    auto sheets = UIActionSheet::visibleActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title, "呼叫类型");
    ASSERT_EQ(sheets[0]->numberOfButtons(), 4);
    // Stays at the cancel button when no title matches, which is how the empty choice cancels.
    int64_t index = sheets[0]->cancelButtonIndex();
    for (int64_t i = 0; i < sheets[0]->numberOfButtons(); ++i) {
      if (sheets[0]->buttonTitleAtIndex(i) == c.choice) index = i;
    }
    ASSERT_TRUE(TestUser::chooseButton(*sheets[0], index));
    settle();
    std::shared_ptr<UIViewController> shown = navigation->presentedViewController();
    EXPECT_EQ(shown ? shown->title() : "", c.presented);
    // Dismisses the call screen and pops the detail, so that the next case starts from home again
    // and finds one sheet, not two.
    if (shown) navigation->dismissViewControllerAnimated(false);
    navigation->popViewControllerAnimated(false);
    settle();
  }
  // voipCallBack has no button; it makes the two-way call.
  std::shared_ptr<ContactDetailViewController> detail = openDetail("Cy", "1002");
  detail->voipCallBack();
  ASSERT_TRUE(navigation->presentedViewController());
  EXPECT_EQ(navigation->presentedViewController()->title(), "call Cy 1002 1002 2");
}

// Writes three pictures for a person to look at; the test itself checks only that each file could
// be written and compares no pixels.
TEST_F(ContactScreensTest, PicturesOfTheContactsPageAndTheDetailScreen) {
  const std::filesystem::path folder =
      std::filesystem::path(platform::uikit::test::artifactsFolder()) / "ContactScreens";
  std::filesystem::create_directories(folder);
  // Alerts left on screen would cover the page in the picture.
  for (const auto& alert : UIAlertView::visibleAlertViews()) alert->removeFromSuperview();
  home->slideSwitchView()->selectTab(1, false);
  settle();
  window->layoutIfNeeded();
  EXPECT_TRUE(platform::uikit::Snapshot::writePNG(*window, (folder / "contacts.png").string(), 2));
  std::shared_ptr<ContactDetailViewController> detail = openDetail("林伟", "13800138000");
  window->layoutIfNeeded();
  EXPECT_TRUE(platform::uikit::Snapshot::writePNG(*window, (folder / "detail.png").string(), 2));
  detail->voipCallBtnTouch();
  window->layoutIfNeeded();
  EXPECT_TRUE(
      platform::uikit::Snapshot::writePNG(*window, (folder / "detail_call_menu.png").string(), 2));
}

}  // namespace
