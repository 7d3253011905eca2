#pragma once

#include <memory>
#include <string>

class UIWindow;

// What the chat module's event receiver asks of the application delegate (AppDelegate of the
// application shell): its window, whose root screen presents incoming calls; the id of a call
// that waits to be fetched from the engine (`callid`); and the update prompt. The program installs
// an adapter over the application delegate, tests install recorders. Without one the receiver
// presents on the key window, knows no waiting call and shows no prompt.
//
// Main thread, except callid(), which the receiver also reads on the engine's parse queue (under
// its own lock, the only reader and writer).
class ChatApplicationDelegate {
 public:
  virtual ~ChatApplicationDelegate() = default;

  virtual std::shared_ptr<UIWindow> window() = 0;
  virtual std::string callid() = 0;
  virtual void setCallid(const std::string& callid) = 0;
  virtual void updateSoftAlertViewShow(const std::string& text, bool isForceUpdate) = 0;

  static void install(std::shared_ptr<ChatApplicationDelegate> delegate);
  static std::shared_ptr<ChatApplicationDelegate> installed();
};
