// Feeds arbitrary reply bodies to the application's reply reading: the envelope parse, then the
// rows filled into models, as a screen does with a server reply; the booking reply taken by the
// booking clock; the rows as a profile record filling the profile form (name split, sex,
// signature sizing); and the body read as a push payload by the application delegate.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/shell/AppDelegate.h"
#include "app/shell/BookingAnswer.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/UserInfoViewController.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/UIApplication.h"

namespace {

// The delegate writes the booked partner's picture to the user defaults: a home of its own.
std::shared_ptr<AppDelegate> delegateInAHomeOfItsOwn() {
  static std::shared_ptr<AppDelegate> delegate = [] {
    char folder[] = "/tmp/appserver_reply_fuzzer.XXXXXX";
    if (char* made = mkdtemp(folder)) platform::Settings::set("home", made);
    return std::make_shared<AppDelegate>();
  }();
  return delegate;
}

}  // namespace

// The profile form measures its texts through pango; fontconfig keeps its font set for the life
// of the process, which the leak check would otherwise report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<AppDelegate> delegate = delegateInAHomeOfItsOwn();
  if (auto payload = platform::JSON::parse(bytes)) {
    UIApplication& application = *UIApplication::sharedApplication();
    delegate->applicationDidReceiveRemoteNotification(application, *payload, {});
    platform::PushClient::shared().resetForTest();
  }
  auto reply = PostDataReply::parse(bytes);
  if (!reply) return 0;
  auto users = UserInformation::modelArrWithDics(reply->rows);
  auto single = UserInformation::objectWithDictionary(reply->rows);
  auto booking = BookingAnswer::read(reply->rows);
  (void)users;
  (void)single;
  (void)booking;
  auto profile = std::make_shared<UserInfoViewController>();
  profile->view();
  profile->showRecord(reply->rows);
  delegate->bookingAnswerForTest(*reply, size % 2 == 0);
  delegate->chat();
  platform::RunLoop::main().resetForTest();
  return 0;
}
