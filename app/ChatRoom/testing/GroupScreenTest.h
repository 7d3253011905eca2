#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "servicecore/source/ClientCallbackInterface.h"

namespace chatroom::test {

// A group screen's test: the chat screen test with a navigation stack whose first screen is a
// plain screen, the engine's group requests answered from the fake core, and the overlays and
// alerts a screen shows read back.
class GroupScreenTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    first = std::make_shared<UIViewController>();
    navigation = std::make_shared<UINavigationController>(first);
    window->setRootViewController(navigation);
    settle();
  }
  void dropScreens() override {
    navigation.reset();
    first.reset();
  }

  // Pushes `screen` without animation and lets it load and appear.
  template <typename Screen>
  std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen) {
    navigation->pushViewController(screen, false);
    settle();
    window->layoutIfNeeded();
    return screen;
  }

  // The arguments of the last core call of `function`; empty when there was none.
  std::vector<std::string> argumentsOf(const std::string& function) const {
    auto call = core_.lastCall(function);
    return call ? call->arguments : std::vector<std::string>{};
  }
  size_t callCount(const std::string& function) const { return core_.callsOf(function).size(); }

  // Answers the last core call of `function` through `slot` (given its client number).
  void answer(const std::string& function,
              const std::function<void(const ClientCallbackInterface&, unsigned int)>& slot) {
    auto call = core_.lastCall(function);
    ASSERT_TRUE(call) << function << " was not called";
    const unsigned int clientNo = call->clientNo;
    fireAndDeliver([slot, clientNo](const ClientCallbackInterface& table) {
      slot(table, clientNo);
    });
    settleAll();
  }
  using PageSlot = std::function<void(const ClientCallbackInterface& table, unsigned int clientNo,
                                       int reason, const char* json)>;
  // Answers the paged request `call` of `function` with `json`, then every further page request
  // (one with a border at `borderIndex`) with an empty page, which ends the listing.
  void answerPaged(const std::string& function, size_t borderIndex, const PageSlot& slot,
                   const FakeCore::Call& call, int reason, const std::string& json) {
    answered_.push_back(call.clientNo);
    fireAndDeliver([slot, call, reason, json](const ClientCallbackInterface& table) {
      slot(table, call.clientNo, reason, json.c_str());
    });
    for (bool more = true; more;) {
      more = false;
      for (const FakeCore::Call& next : core_.callsOf(function)) {
        if (next.clientNo <= call.clientNo ||
            std::find(answered_.begin(), answered_.end(), next.clientNo) != answered_.end()) {
          continue;
        }
        if (next.arguments.size() <= borderIndex || next.arguments[borderIndex] == "(null)") {
          continue;  // a new listing, not a further page
        }
        answered_.push_back(next.clientNo);
        const unsigned int clientNo = next.clientNo;
        fireAndDeliver([slot, clientNo](const ClientCallbackInterface& table) {
          slot(table, clientNo, 200, "{}");
        });
        more = true;
      }
    }
    settleAll();
  }
  void answerOwnGroups(const FakeCore::Call& call, int reason, const std::string& json) {
    answerPaged(
        "queryOwnGroups", 0,
        [](const ClientCallbackInterface& table, unsigned int clientNo, int code,
           const char* text) { table.onQueryOwnGroup(clientNo, code, text); },
        call, reason, json);
  }
  void answerMembers(int reason, const std::string& json) {
    auto call = core_.lastCall("queryGroupMembers");
    ASSERT_TRUE(call);
    answerPaged(
        "queryGroupMembers", 1,
        [](const ClientCallbackInterface& table, unsigned int clientNo, int code,
           const char* text) { table.onQueryGroupMember(clientNo, code, text); },
        *call, reason, json);
  }
  // Lets the engine's delayed refusals (0.5 s on the run loop) come.
  void letRefusalsCome() {
    clock_.advanceAndRun(std::chrono::milliseconds(600));
    settleAll();
  }

  // The texts of the overlays shown on `view` (main label, else detail label).
  static std::vector<std::string> overlayTexts(UIView& view) {
    std::vector<std::string> texts;
    for (const auto& subview : view.subviews()) {
      auto hud = std::dynamic_pointer_cast<ProgressHUD>(subview);
      if (!hud || !hud->isShowing()) continue;
      texts.push_back(!hud->labelText.empty() ? hud->labelText : hud->detailsLabelText);
    }
    return texts;
  }
  static bool overlayShows(UIView& view, const std::string& text) {
    for (const std::string& shown : overlayTexts(view)) {
      if (shown == text) return true;
    }
    return false;
  }
  // The alert shown last; null when none is.
  static std::shared_ptr<UIAlertView> lastAlert() {
    auto alerts = UIAlertView::visibleAlertViews();
    return alerts.empty() ? nullptr : alerts.back();
  }
  static void closeAlerts() {
    for (const auto& alert : UIAlertView::visibleAlertViews()) {
      alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    }
  }
  std::shared_ptr<UIViewController> top() const { return navigation->topViewController(); }

  std::shared_ptr<UIViewController> first;
  std::shared_ptr<UINavigationController> navigation;

 private:
  std::vector<unsigned int> answered_;
};

}  // namespace chatroom::test
