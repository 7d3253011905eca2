#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

// The push client, as an in-process stand-in: set up with the launch options, it registers the
// remote-notification types through the application (user-notification settings of those types,
// which the application then turns into a remote registration), takes the device token and each
// payload, resets its badge, and records all of it. Its registration identifier is empty until it
// has signed in at its service; the sign-in is played by a test or the program's script
// (`signIn`), after which the client posts kNetworkDidLoginNotification on the main run loop.
//
// The configuration, the device token and the registration identifier are never logged. Main
// thread only.
class PushClient {
 public:
  static constexpr const char* kNetworkDidLoginNotification =
      "PushClientNetworkDidLoginNotification";

  struct Configuration {
    std::string appKey;
    std::string channel;
    bool production = false;
  };

  static PushClient& shared();

  // The configuration is copied into the one kept, whose texts keep their room from launch to
  // launch.
  void setupWithOption(const nlohmann::json& launchOptions, const Configuration& configuration);
  bool isSetUp() const { return setUp_; }
  const nlohmann::json& launchOptions() const { return launchOptions_; }
  const Configuration& configuration() const { return configuration_; }

  // `types` is a mask of UIUserNotificationType (badge 1, sound 2, alert 4).
  void registerForRemoteNotificationTypes(unsigned types,
                                          const std::vector<std::string>& categories = {});
  const std::vector<unsigned>& registeredTypes() const { return registeredTypes_; }

  void registerDeviceToken(const std::vector<uint8_t>& deviceToken);
  const std::vector<uint8_t>& deviceToken() const { return deviceToken_; }
  void handleRemoteNotification(const nlohmann::json& payload);
  const std::vector<nlohmann::json>& payloads() const { return payloads_; }
  void resetBadge() { ++badgeResets_; }
  int badgeResets() const { return badgeResets_; }

  // Empty until the client has signed in.
  const std::string& registrationID() const { return registrationID_; }

  // For a test or the program's script: the client signs in with `registrationId` and posts its
  // signed-in notification (object: none) on the next pass of the main run loop.
  void signIn(const std::string& registrationId);

  void resetForTest();

 private:
  bool setUp_ = false;
  nlohmann::json launchOptions_;
  Configuration configuration_;
  std::vector<unsigned> registeredTypes_;
  std::vector<uint8_t> deviceToken_;
  std::vector<nlohmann::json> payloads_;
  int badgeResets_ = 0;
  std::string registrationID_;
};

}  // namespace platform
