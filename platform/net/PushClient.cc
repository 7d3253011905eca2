/*
 * Keeps what the application hands to the push client in one shared object that can be read back.
 * Registering types is also passed on to the application as user-notification settings, and
 * signing in stores the identifier and announces it through the main run loop.
 */
#include "platform/net/PushClient.h"

#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace platform {

PushClient& PushClient::shared() {
  static PushClient client;
  return client;
}

void PushClient::setupWithOption(const nlohmann::json& launchOptions,
                                 const Configuration& configuration) {
  setUp_ = true;
  launchOptions_ = launchOptions;
  configuration_ = configuration;
}

void PushClient::registerForRemoteNotificationTypes(unsigned types,
                                                    const std::vector<std::string>& categories) {
  registeredTypes_.push_back(types);
  UIApplication::sharedApplication()->registerUserNotificationSettings(
      UIUserNotificationSettings::settingsForTypes(types, categories));
}

void PushClient::registerDeviceToken(const std::vector<uint8_t>& deviceToken) {
  deviceToken_ = deviceToken;
}

void PushClient::handleRemoteNotification(const nlohmann::json& payload) {
  payloads_.push_back(payload);
}

void PushClient::signIn(const std::string& registrationId) {
  registrationID_ = registrationId;
  // Posting to the run loop lets signIn return first; observers then find the identifier already
  // stored.
  RunLoop::main().post([] {
    NotificationCenter::defaultCenter().postNotificationName(kNetworkDidLoginNotification);
  });
}

// Assigning a fresh client clears the fields in place, so references from shared() stay valid.
void PushClient::resetForTest() { *this = PushClient(); }

}  // namespace platform
