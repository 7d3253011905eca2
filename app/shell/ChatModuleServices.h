#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

class ECDeviceDelegate;
class UIViewController;

// What the application shell asks of the chat module: the signed-in user's local message store,
// the module's current user name, its chat screen, and its engine delegate. The chat module
// (app/ChatRoom)
// sits beside the shell, so the shell owns this interface and the program installs the module's
// implementation; tests install recorders. Until one is installed the shell's calls do nothing.
//
// Main thread only: every call comes from the start-up, the booking clock's answers and the
// booked-chat notices.
class ChatModuleServices {
 public:
  virtual ~ChatModuleServices() = default;

  // Opens the local message store of `userId` (decimal text) and drops the cached session list.
  virtual void openDataBasePath(const std::string& userId) = 0;
  // Stores the chat module's current user name.
  virtual void setUserName(const std::string& userName) = 0;
  // The chat screen of the session with `sessionId` (the partner's user id as decimal text),
  // `startTime` seconds before the chat starts (0 or negative once started), the booking
  // dictionary `chatDic`, and the navigation title when given.
  virtual std::shared_ptr<UIViewController> makeChatViewController(
      const std::string& sessionId, int64_t startTime, const nlohmann::json& chatDic,
      const std::optional<std::string>& title) = 0;
  // Whether `controller` is a chat screen.
  virtual bool isChatViewController(const UIViewController& controller) const = 0;
  // Sets the seconds left of the booked chat on a chat screen (1 ends the chat on its next
  // second).
  virtual void setTime(UIViewController& chatViewController, int64_t seconds) = 0;
  // The module's receiver of the engine's events (DeviceDelegateHelper), which the start-up makes
  // the engine's delegate; the module keeps it alive.
  virtual std::shared_ptr<ECDeviceDelegate> engineDelegate() = 0;

  // The module the program (or a test) installed; null when none. Replacing it is for tests.
  static void install(std::shared_ptr<ChatModuleServices> services);
  static std::shared_ptr<ChatModuleServices> shared();
};
