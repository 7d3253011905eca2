#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ECDevice;
class ECMessage;
class DemoDelegate;

// One account's engine, started and driven through the client library's ECDevice the way the
// application does: start-up, login and logout with completions, the profile and presence
// requests, text messages through the message manager (sent, received live or as offline
// messages), and its group operations and notices. Every delegate call and every completion is
// printed by name, handed to `Output`.
//
// The engine core is one object per process, so a process runs one DemoEngine. Its calls come
// from the demo's main thread, which pumps the main run loop while it waits.
class DemoEngine {
 public:
  using Output = std::function<void(const std::string& lines)>;
  static constexpr auto kPatience = std::chrono::seconds(10);

  DemoEngine(std::string account, Output output);
  ~DemoEngine();  // logs out if needed and tears the device down
  DemoEngine(const DemoEngine&) = delete;
  DemoEngine& operator=(const DemoEngine&) = delete;

  // Starts ECDevice with a home of its own whose server-address file names the connector, the
  // file server and the download server.
  bool start(int connectorPort, int fileServerPort = 8090, int downloadPort = 8091);
  // Each returns once its completion ran; false on a failure or no completion.
  bool login(const std::string& appKey, const std::string& appToken);
  bool setProfile(const std::string& nickName, const std::string& sign);
  bool showProfileAndPresence(const std::string& account);
  // Sends a text with the message manager; true once its completion reported success.
  bool send(const std::string& receiver, const std::string& text);
  // Waits for the next message the delegate receives (live or offline); its sender and text.
  bool awaitMessage(std::string* sender, std::string* text);
  // Waits until the offline messages of the last login are all in.
  bool awaitOfflineCompletion();
  // Creates a group named `name` and invites `invitee` into it without asking; the new group's id.
  bool createGroupAndInvite(const std::string& name, const std::string& invitee,
                            std::string* groupId);
  // Waits for the next group notice the delegate receives.
  bool awaitGroupNotice();
  // Lists the groups the account belongs to, all pages.
  bool listOwnGroups();
  bool logout();

  // The picture step (DemoEnginePicture.cc): sends the picture at `path` as an image message;
  // downloads the file of the next image message received into `folder`, its path into
  // `localPath`. Each true once its completion reported success.
  bool sendPicture(const std::string& receiver, const std::string& path);
  bool downloadPicture(const std::string& folder, std::string* localPath);

  // What the delegate received (main thread).
  struct Received {
    std::string sender;
    std::string text;
    std::shared_ptr<ECMessage> message;
  };
  void remember(Received message);
  void offlineCompleted() { offlineCompleted_ = true; }
  void groupNoticed() { ++groupNotices_; }
  void say(const std::string& line);

 private:
  bool pumpUntil(const std::function<bool()>& done);

  const std::string account_;
  const Output output_;
  std::string home_;
  std::shared_ptr<ECDevice> device_;
  std::shared_ptr<DemoDelegate> delegate_;
  bool loggedIn_ = false;
  bool offlineCompleted_ = false;   // main thread
  int groupNotices_ = 0;            // main thread
  std::vector<Received> received_;  // main thread
};
