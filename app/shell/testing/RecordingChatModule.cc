/*
 * Stands in for the chat module and for the screens of other folders, keeping what it was asked
 * for so that tests can check it. Calls into the chat module become text lines in `calls`, while
 * the screens made are plain controllers held in vectors. The same kept objects later serve the
 * is-it-yours queries, by type for chat screens and by identity for host pages and the short note.
 */
#include "app/shell/testing/RecordingChatModule.h"

#include <utility>

#include "engine/client/ECDeviceDelegate.h"

namespace app::test {

void RecordingChatModule::record(std::string call) {
  // Stored before `onCall` runs, so the callback finds this call last in `calls`. It is copied,
  // not moved, because the callback still needs the text.
  calls.push_back(call);
  if (onCall) onCall(call);
}

void RecordingChatModule::openDataBasePath(const std::string& userId) {
  record("openDataBasePath " + userId);
}

void RecordingChatModule::setUserName(const std::string& userName) {
  record("setUserName " + userName);
}

std::shared_ptr<UIViewController> RecordingChatModule::makeChatViewController(
    const std::string& sessionId, int64_t startTime, const nlohmann::json& chatDic,
    const std::optional<std::string>& title) {
  // The line names just the session; the other arguments are kept on the screen. `onCall` runs
  // here, before the new screen is in `chatScreens`.
  record("makeChatViewController " + sessionId);
  auto screen = std::make_shared<RecordedChatScreen>();
  screen->sessionId = sessionId;
  screen->startTime = startTime;
  screen->chatDic = chatDic;
  screen->title = title;
  chatScreens.push_back(screen);
  return screen;
}

bool RecordingChatModule::isChatViewController(const UIViewController& controller) const {
  // Goes by type, so a RecordedChatScreen that a test made itself counts too. The query leaves no
  // line in `calls`.
  return dynamic_cast<const RecordedChatScreen*>(&controller) != nullptr;
}

void RecordingChatModule::setTime(UIViewController& chatViewController, int64_t seconds) {
  // Logged for whatever controller is passed, whereas `times` grows only on a recorded chat
  // screen.
  record("setTime " + std::to_string(seconds));
  if (auto* screen = dynamic_cast<RecordedChatScreen*>(&chatViewController)) {
    screen->times.push_back(seconds);
  }
}

std::shared_ptr<ECDeviceDelegate> RecordingChatModule::engineDelegate() {
  record("engineDelegate");
  // Made on first use and then kept, so later calls return the same object. A test may set
  // `delegate` beforehand to supply its own.
  if (!delegate) delegate = std::make_shared<ECDeviceDelegate>();
  return delegate;
}

std::shared_ptr<UIViewController> TestAppScreens::makeTabRoot(int64_t index) {
  std::shared_ptr<UIViewController> root =
      makeRoot ? makeRoot(index) : std::make_shared<UIViewController>();
  // Roots from `makeRoot` keep their own title; plain ones are told apart by index, as in "tab 0".
  if (!makeRoot) root->setTitle("tab " + std::to_string(index));
  roots.push_back(root);
  return root;
}

std::shared_ptr<UIViewController> TestAppScreens::makeInterestingSelectViewController() {
  auto screen = std::make_shared<UIViewController>();
  screen->setTitle("兴趣选择");
  interestSelections.push_back(screen);
  return screen;
}

bool TestAppScreens::isXiaoZhiTiaoViewController(const UIViewController& controller) const {
  // Without a `shortNoteScreen` the answer is false for any controller.
  return shortNoteScreen && &controller == shortNoteScreen.get();
}

std::shared_ptr<UIViewController> TestAppScreens::makeHostPage(
    const nlohmann::json& usaId, const std::optional<NSIndexPath>& selectLocation,
    ReturnBlock block) {
  auto page = std::make_shared<UIViewController>();
  // `dump` writes JSON, so the number 1002 gives "host 1002" but the string "1002" keeps its
  // quotes in the title.
  page->setTitle("host " + usaId.dump());
  // The four vectors grow together, so one index describes one page. The block is stored, not run;
  // a test calls it to play the page's return.
  hostPageIds.push_back(usaId);
  hostPageLocations.push_back(selectLocation);
  hostPageBlocks.push_back(std::move(block));
  hostPages.push_back(page);
  return page;
}

std::shared_ptr<UIViewController> TestAppScreens::makeReportViewController(
    const nlohmann::json& picUserId) {
  // The id is kept but the screen is not, unlike host pages.
  reportedIds.push_back(picUserId);
  auto screen = std::make_shared<UIViewController>();
  screen->setTitle("举报");
  return screen;
}

bool TestAppScreens::isHostPage(const UIViewController& controller) const {
  for (const auto& page : hostPages) {
    // Compares addresses, which is reliable because `hostPages` keeps its pages alive, so no other
    // controller can take over the address of one.
    if (page.get() == &controller) return true;
  }
  return false;
}

}  // namespace app::test
