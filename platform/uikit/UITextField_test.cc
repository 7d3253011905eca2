/*
 * Drives the text field, text view and search bar through TestUser and checks the text, delegate
 * calls and notifications that result. The fixture subscribes to keyboard and text-change
 * notifications before each test and records them as strings in arrival order, while small
 * delegates record their own calls. Controls are added to the fixture's window before typing,
 * since a field outside a window refuses to become first responder. Local shared pointers keep the
 * delegates, and so their records, alive to the end of a test.
 */
#include "platform/uikit/UITextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::NotificationCenter;
using platform::uikit::TestUser;

// Keeps a field to 11 UTF-16 units, resigns on return, and records the calls.
class PhoneDelegate : public UITextFieldDelegate {
 public:
  bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                              const std::string& replacement) override {
    calls.push_back("change " + NSStringFromRange(range) + " " + replacement);
    // The length after the change is the current one minus what is replaced plus what is inserted.
    // With 11 digits present, one more gives 11 - 0 + 1 = 12 and is refused; deleting one gives 11
    // - 1 + 0 = 10 and passes.
    return platform::Text::utf16Length(field.text()) - range.length +
               platform::Text::utf16Length(replacement) <=
           11;
  }
  bool textFieldShouldReturn(UITextField& field) override {
    // Recorded before resigning, so "return" comes ahead of the "end" that resigning brings.
    calls.push_back("return");
    field.resignFirstResponder();
    return true;
  }
  void textFieldDidBeginEditing(UITextField&) override { calls.push_back("begin"); }
  void textFieldDidEndEditing(UITextField&) override { calls.push_back("end"); }
  std::vector<std::string> calls;
};

class TextInput : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification,
                             UITextFieldTextDidChangeNotification}) {
      tokens.push_back(NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, [this](const platform::Notification& n) {
            // An entry is the bare name, with the keyboard's end frame appended when the
            // notification carries one, so a test can compare both as one string.
            std::string entry = n.name;
            if (const CGRect* end = n.userInfoValue<CGRect>(UIKeyboardFrameEndUserInfoKey)) {
              entry += " " + NSStringFromCGRect(*end);
            }
            posted.push_back(entry);
          }));
    }
  }
  void TearDown() override {
    // The observers capture the fixture, so they must go before it does; removing them ahead of
    // the base teardown also keeps anything posted there out of the record.
    for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
    ScreenTest::TearDown();
  }
  std::vector<platform::ObserverToken> tokens;
  std::vector<std::string> posted;
};

TEST_F(TextInput, TypingIsOfferedToTheDelegateCountedInUtf16AndAnnounced) {
  auto field = std::make_shared<UITextField>(CGRectMake(10, 100, 300, 40));
  auto delegate = std::make_shared<PhoneDelegate>();
  field->setDelegate(delegate);
  int edits = 0;
  field->addTarget([&] { ++edits; }, UIControlEventEditingChanged);

  EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
  window->addSubview(field);
  ASSERT_TRUE(TestUser::type(*field, "1391234567890"));
  EXPECT_EQ(field->text(), "13912345678");  // the 12th and 13th digits were refused
  EXPECT_EQ(edits, 11);
  // Index 0 holds "begin", so the first offered change is at index 1: an insertion into an empty
  // range at the start.
  EXPECT_EQ(delegate->calls[1], "change {0, 0} 1");

  TestUser::deleteBackward(*field, 1);
  TestUser::type(*field, "😀");  // two units: 10 + 2 > 11
  EXPECT_EQ(field->text(), "1391234567");
  TestUser::type(*field, "你");
  EXPECT_EQ(field->text(), "1391234567你");
  field->setText("a😀");
  TestUser::deleteBackward(*field, 1);  // a surrogate pair goes as one character
  EXPECT_EQ(field->text(), "a");

  EXPECT_TRUE(TestUser::pressReturn(*field));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(delegate->calls.back(), "end");
  // Eleven accepted digits, one deletion, one accepted character and the surrogate pair's deletion
  // make 11 + 1 + 1 + 1 = 14; refused input and setText add nothing.
  EXPECT_EQ(std::count(posted.begin(), posted.end(), UITextFieldTextDidChangeNotification), 14);
}

TEST_F(TextInput, KeyboardShowsOnceAcrossFieldsAndHidesWhenEditingEnds) {
  auto first = std::make_shared<UITextField>(CGRectMake(10, 100, 300, 40));
  auto second = std::make_shared<UITextField>(CGRectMake(10, 150, 300, 40));
  window->addSubview(first);
  window->addSubview(second);
  ASSERT_TRUE(TestUser::tap(*first));
  ASSERT_TRUE(TestUser::tap(*second));
  EXPECT_FALSE(first->isEditing());
  EXPECT_TRUE(second->isEditing());
  // Moving to the second field adds neither a hide nor a second show. The frame's lower edge is
  // 451 + 216 = 667, which is the y the keyboard has once hidden.
  EXPECT_EQ(posted, (std::vector<std::string>{std::string(UIKeyboardWillShowNotification) +
                                              " {{0, 451}, {375, 216}}"}));
  window->endEditing(true);
  EXPECT_EQ(posted.back(), std::string(UIKeyboardWillHideNotification) + " {{0, 667}, {375, 216}}");
  EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);

  // Setting the text from the program announces nothing.
  posted.clear();
  first->setText("x");
  EXPECT_TRUE(posted.empty());
}

class Composer : public UITextViewDelegate {
 public:
  bool textViewShouldChangeTextInRange(UITextView& view, NSRange,
                                       const std::string& text) override {
    // Return acts as send: the text is stored and cleared here, and false keeps the view from
    // inserting the line break, so textViewDidChange does not follow.
    if (text == "\n") {
      sent.push_back(view.text());
      view.setText("");
      return false;
    }
    return true;
  }
  void textViewDidChange(UITextView&) override { ++changes; }
  std::vector<std::string> sent;
  int changes = 0;
};

TEST_F(TextInput, TextViewOffersTheReturnKeyAndGrowsWithItsText) {
  auto view = std::make_shared<UITextView>(CGRectMake(8, 600, 300, 37));
  view->setFont(UIFont::systemFontOfSize(18));
  auto composer = std::make_shared<Composer>();
  view->setDelegate(composer);
  window->addSubview(view);
  // Measured while the view is empty, when it still reserves one line; the last check compares
  // with this after the text is cleared.
  CGFloat oneLine = view->contentSize.height;
  ASSERT_TRUE(TestUser::type(*view, "说点什么吧，这一条评论足够长，长到要折成好几行才能放得下"));
  EXPECT_GT(view->contentSize.height, oneLine * 1.5);
  // The string has 28 characters, typed one at a time with one change each.
  EXPECT_EQ(composer->changes, 28);
  TestUser::pressReturn(*view);
  EXPECT_EQ(composer->sent.size(), 1u);
  EXPECT_EQ(view->text(), "");
  EXPECT_EQ(view->contentSize.height, oneLine);
}

class Search : public UISearchBarDelegate {
 public:
  void searchBarTextDidChange(UISearchBar&, const std::string& text) override {
    typed.push_back(text);
  }
  void searchBarSearchButtonClicked(UISearchBar& bar) override { searched.push_back(bar.text()); }
  void searchBarCancelButtonClicked(UISearchBar&) override { ++cancelled; }
  std::vector<std::string> typed;
  std::vector<std::string> searched;
  int cancelled = 0;
};

TEST_F(TextInput, SearchBarTellsChangesAndTheSearchKey) {
  auto bar = std::make_shared<UISearchBar>(CGRectMake(30, 25, 305, 34));
  auto search = std::make_shared<Search>();
  bar->setDelegate(search);
  window->addSubview(bar);
  ASSERT_TRUE(TestUser::type(*bar, "Amy"));
  EXPECT_EQ(search->typed, (std::vector<std::string>{"A", "Am", "Amy"}));
  EXPECT_TRUE(TestUser::pressSearch(*bar));
  EXPECT_EQ(search->searched, (std::vector<std::string>{"Amy"}));
}

TEST_F(TextInput, SearchBarControlsKeptPastTheBarCallNothing) {
  auto bar = std::make_shared<UISearchBar>(CGRectMake(30, 25, 305, 34));
  auto search = std::make_shared<Search>();
  bar->setDelegate(search);
  bar->setShowsCancelButton(true, false);
  std::shared_ptr<UIButton> cancel = bar->cancelButton();
  ASSERT_TRUE(cancel);
  cancel->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(search->cancelled, 1);
  // The bar was never added to a window, so no superview holds it. The delegate is still alive, so
  // an unchanged count shows that the button's action no longer reaches it.
  bar.reset();
  cancel->sendActionsForControlEvents(UIControlEventTouchUpInside);  // the bar is gone
  EXPECT_EQ(search->cancelled, 1);
}

}  // namespace
