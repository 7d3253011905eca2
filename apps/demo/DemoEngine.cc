/*
 * Turns the client library's asynchronous requests into blocking steps that answer with a bool. A
 * step prints the call, passes a completion that stores the error code in a local optional, and
 * pumps the main run loop until the optional is filled or kPatience runs out. What arrives unasked
 * goes through DemoDelegate, which prints it and leaves messages, the offline flag and the notice
 * count in the engine, where the await methods look for them. start() has to come first because it
 * creates device_, which the requests go through; login() then sets loggedIn_, which the
 * destructor consults.
 */
#include "apps/demo/DemoEngine.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageManager.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECUserState.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "servicecore/source/serphone_core_interface.h"

namespace {

// Code 200 with the description "OK" gives "200 (OK)"; without a description the bare number is
// left.
std::string errorText(const ECError& error) {
  std::string text = std::to_string(error.errorCode);
  if (!error.errorDescription.empty()) text += " (" + error.errorDescription + ")";
  return text;
}

// A sent message's id is "<link id>|<request>"; the link id doubles as the relogin token, so it
// is not shown.
std::string shownId(const std::string& id) {
  const size_t bar = id.find('|');
  // substr(bar) keeps the bar, so "abc|7" is shown as "<link id>|7". An id without a bar is
  // returned whole.
  return bar == std::string::npos ? id : "<link id>" + id.substr(bar);
}

std::string textOf(const ECMessage& message) {
  // The cast gives null for a missing body or one of another kind, so an image message has the
  // text "".
  const auto* body = dynamic_cast<const ECTextMessageBody*>(message.messageBody.get());
  return body ? body->text : "";
}

}  // namespace

// Prints every delegate call by its name.
class DemoDelegate : public ECDeviceDelegate {
 public:
  explicit DemoDelegate(DemoEngine& engine) : engine_(engine) {}

  void onConnected(const ECError& error) override {
    engine_.say("<- delegate onConnected: " + errorText(error));
  }
  void onConnectState(uint64_t state, const std::optional<ECError>& error) override {
    // The error is optional here: a state change that brings none prints the state alone.
    engine_.say("<- delegate onConnectState:failed: state " + std::to_string(state) +
                (error ? ", " + errorText(*error) : ""));
  }
  void onServicePersonVersion(uint64_t version) override {
    engine_.say("<- delegate onServicePersonVersion: " + std::to_string(version));
  }
  void onSoftVersion(const std::string& version, int64_t mode, const std::string& desc) override {
    engine_.say("<- delegate onSoftVersion:andUpdateMode:andUpdateDesc: " + version + ", " +
                std::to_string(mode) + ", " + desc);
  }
  void onReachbilityChanged(int64_t type) override {
    engine_.say("<- delegate onReachbilityChanged: " + std::to_string(type));
  }
  void onSystemEvents(int event) override {
    engine_.say("<- delegate onSystemEvents: " + std::to_string(event));
  }
  void onReceiveMessage(const std::shared_ptr<ECMessage>& message) override {
    received("onReceiveMessage:", message);
  }
  // Asked on the parse queue: printed through the same output, which takes any thread.
  void onOfflineMessageCount(uint64_t count) override {
    engine_.say("<- delegate onOfflineMessageCount: " + std::to_string(count));
  }
  void onReceiveOfflineMessage(const std::shared_ptr<ECMessage>& message) override {
    received("onReceiveOfflineMessage:", message);
  }
  void onReceiveOfflineCompletion(bool done) override {
    engine_.say(std::string("<- delegate onReceiveOfflineCompletion: ") + (done ? "YES" : "NO"));
    // Runs for NO as well as YES, so awaitOfflineCompletion learns that this call came, not which
    // answer it carried.
    engine_.offlineCompleted();
  }
  void onReceiveGroupNoticeMessage(const std::shared_ptr<ECGroupNoticeMessage>& notice) override {
    std::string line = "<- delegate onReceiveGroupNoticeMessage: kind " +
                       std::to_string(notice->messageType) + ", group " + notice->groupId + " \"" +
                       notice->groupName + "\"";
    // Only an invitation has an inviter and a reason to add; other kinds of notice keep the common
    // line.
    if (const auto* invited = dynamic_cast<const ECInviterMsg*>(notice.get())) {
      line += ", invited by " + invited->admin + ": \"" + invited->declared + "\"";
    }
    engine_.say(line);
    // Notices of every kind are counted, so awaitGroupNotice is satisfied by whichever comes next.
    engine_.groupNoticed();
  }

 private:
  void received(const char* method, const std::shared_ptr<ECMessage>& message) {
    engine_.say(std::string("<- delegate ") + method + " id " + message->messageId + " from " +
                message->from + ": \"" + textOf(*message) + "\"");
    // The message itself is kept beside its sender and text because downloadPicture later needs
    // the image body.
    engine_.remember({message->from, textOf(*message), message});
  }

  // A plain reference to the engine that made this delegate in start(), so the delegate must not
  // be called once that engine is gone.
  DemoEngine& engine_;
};

DemoEngine::DemoEngine(std::string account, Output output)
    : account_(std::move(account)), output_(std::move(output)) {}

DemoEngine::~DemoEngine() {
  if (device_) {
    // Logging out needs both the device and the run loop, so it comes before the teardown and may
    // pump for up to kPatience.
    if (loggedIn_) logout();
    // The engine's own reference is dropped before the shared instance is released.
    device_.reset();
    ECDevice::releaseSharedInstanceForTest();
  }
  if (!home_.empty()) {
    // The error_code form reports a failed removal through its argument instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

// Account "1001" is right-aligned to "  1001 | ". The 16-byte buffer holds 15 characters, so an
// account of up to 12 fits with its bar, and snprintf cuts a longer one. Besides the const
// account_, concurrent callers share only output_, which therefore has to take calls from
// different threads.
void DemoEngine::say(const std::string& line) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%6s | ", account_.c_str());
  output_(prefix + line + "\n");
}

// Appends, while awaitMessage takes from the front, so messages are handed out in the order they
// arrived.
void DemoEngine::remember(Received message) { received_.push_back(std::move(message)); }

// The waits of all steps go through here. The calling thread runs the main loop instead of
// sleeping, so that completions and delegate calls delivered there can change what `done` reads.
bool DemoEngine::pumpUntil(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, kPatience);
}

bool DemoEngine::start(int connectorPort, int fileServerPort, int downloadPort) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char folder[] = "/tmp/palvor-demo-XXXXXX";
  // home_ is still empty on this path, so the destructor removes nothing.
  if (!mkdtemp(folder)) return false;
  home_ = folder;
  // Set before the caches folder is asked for and before the device exists, so that the address
  // file and the engine both use the new home.
  platform::Settings::set("home", home_);
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before the engine core starts below.
  std::ofstream(platform::Folders::caches() + "/config.data")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"1\"><Connector><server>"
         "<host>127.0.0.1</host><port>"
      << connectorPort
      << "</port><priority>0</priority></server></Connector><LVS><server><host>127.0.0.1</host>"
         "<port>"
      << downloadPort
      << "</port><priority>0</priority></server></LVS><FileServer><server>"
         "<host>127.0.0.1</host><port>"
      << fileServerPort << "</port><priority>0</priority></server></FileServer></ServerAddr>";
  say("-> ECDevice sharedInstance: starts the engine core with the client event table");
  device_ = ECDevice::sharedInstance();
  delegate_ = std::make_shared<DemoDelegate>(*this);
  device_->setDelegate(delegate_);
  // Success is judged by the core's instance existing, not by the device pointer.
  return serphone_core_instance() != nullptr;
}

bool DemoEngine::login(const std::string& appKey, const std::string& appToken) {
  say("-> ECDevice login:completion: as " + account_ + ", signed with the application token");
  ECLoginInfo info;
  info.username = account_;
  info.appKey = appKey;
  info.appToken = appToken;
  // An empty optional means "no completion yet", which no code value could express without being
  // mistaken for a real one.
  std::optional<int64_t> code;
  device_->login(info, [&](const ECError& error) {
    say("<- completion of login:completion: " + errorText(error));
    code = error.errorCode;
  });
  // The && reads *code only after the wait succeeded. A timeout and any code other than 200 both
  // leave loggedIn_ false.
  loggedIn_ = pumpUntil([&] { return code.has_value(); }) && *code == 200;
  return loggedIn_;
}

bool DemoEngine::setProfile(const std::string& nickName, const std::string& sign) {
  say("-> ECDevice setPersonInfo:completion: nickname \"" + nickName + "\", sign \"" + sign + "\"");
  auto info = std::make_shared<ECPersonInfo>();
  info->nickName = nickName;
  info->sex = 1;
  info->sign = sign;
  std::optional<int64_t> code;
  device_->setPersonInfo(info, [&](const ECError& error, const std::shared_ptr<ECPersonInfo>& i) {
    // A completion that brings no person is printed as version 0.
    say("<- completion of setPersonInfo:completion: " + errorText(error) + ", version " +
        std::to_string(i ? i->version : 0));
    code = error.errorCode;
  });
  return pumpUntil([&] { return code.has_value(); }) && *code == 200;
}

// Two requests in sequence: the presence is asked for only after the profile came back with 200,
// and the result is true only when both did.
bool DemoEngine::showProfileAndPresence(const std::string& account) {
  say("-> ECDevice getOtherPersonInfoWith:completion: " + account);
  std::optional<int64_t> profileCode;
  device_->getOtherPersonInfoWith(
      account, [&](const ECError& error, const std::shared_ptr<ECPersonInfo>& info) {
        say("<- completion of getOtherPersonInfoWith:completion: " + errorText(error) +
            (info ? ", userAcc " + info->userAcc + ", nickName \"" + info->nickName + "\", sex " +
                        std::to_string(info->sex) + ", sign \"" + info->sign + "\", version " +
                        std::to_string(info->version)
                  : ""));
        profileCode = error.errorCode;
      });
  if (!pumpUntil([&] { return profileCode.has_value(); }) || *profileCode != 200) return false;

  say("-> ECDevice getUserState:completion: " + account);
  std::optional<int64_t> stateCode;
  device_->getUserState(account, [&](const ECError& error,
                                     const std::shared_ptr<ECUserState>& state) {
    say("<- completion of getUserState:completion: " + errorText(error) +
        (state ? ", userAcc " + state->userAcc + ", " + (state->isOnline ? "online" : "offline") +
                     ", network " + std::to_string(state->network) + ", device " +
                     std::to_string(state->deviceType)
               : ""));
    stateCode = error.errorCode;
  });
  return pumpUntil([&] { return stateCode.has_value(); }) && *stateCode == 200;
}

bool DemoEngine::send(const std::string& receiver, const std::string& text) {
  say("-> ECMessageManager sendMessage:progress:completion: to " + receiver + ": \"" + text + "\"");
  auto message = std::make_shared<ECMessage>(receiver, std::make_shared<ECTextMessageBody>(text));
  std::optional<int64_t> code;
  // The returned id and the one in the completion both go through shownId, since either can carry
  // the link id.
  const std::string id = device_->messageManager->sendMessage(
      message, {}, [&](const ECError& error, const std::shared_ptr<ECMessage>& sent) {
        say("<- completion of sendMessage:progress:completion: " + errorText(error) + ", id " +
            shownId(sent->messageId) + ", state " + std::to_string(sent->messageState));
        code = error.errorCode;
      });
  say("   (returned id " + shownId(id) + ")");
  return pumpUntil([&] { return code.has_value(); }) && *code == 200;
}

// Takes the oldest message, at once if one is already waiting. An image message counts too and
// yields an empty text. On a timeout neither output is touched.
bool DemoEngine::awaitMessage(std::string* sender, std::string* text) {
  if (!pumpUntil([&] { return !received_.empty(); })) return false;
  *sender = received_.front().sender;
  *text = received_.front().text;
  received_.erase(received_.begin());
  return true;
}

bool DemoEngine::awaitOfflineCompletion() {
  // The flag stays set, so a completion that came before this call ends the wait immediately.
  return pumpUntil([&] { return offlineCompleted_; });
}

bool DemoEngine::createGroupAndInvite(const std::string& name, const std::string& invitee,
                                      std::string* groupId) {
  say("-> ECGroupManager createGroup:completion: \"" + name + "\"");
  // Still needed after the request: the new group's id is read back from this object, not from the
  // completion's `made`.
  auto group = std::make_shared<ECGroup>();
  group->name = name;
  std::optional<int64_t> code;
  device_->messageManager->createGroup(
      group, [&](const ECError& error, const std::shared_ptr<ECGroup>& made) {
        say("<- completion of createGroup:completion: " + errorText(error) + ", group " +
            made->groupId.value_or(""));
        code = error.errorCode;
      });
  // On a failure here *groupId is left alone; once the group exists it is filled in, even if the
  // invitation then fails.
  if (!pumpUntil([&] { return code.has_value(); }) || *code != 200) return false;
  *groupId = group->groupId.value_or("");

  const std::string reason = "Come and join " + name;
  say("-> ECGroupManager inviteJoinGroup:reason:members:confirm:completion: " + invitee + " into " +
      *groupId + ", \"" + reason + "\", without asking");
  // Without the reset the wait below would find the 200 of the group's creation and return before
  // the invitation's completion ran.
  code.reset();
  device_->messageManager->inviteJoinGroup(
      *groupId, reason, {invitee}, 1,
      [&](const ECError& error, const std::string& id, const std::vector<std::string>& members) {
        say("<- completion of inviteJoinGroup:reason:members:confirm:completion: " +
            errorText(error) + ", group " + id + ", " + std::to_string(members.size()) +
            " member(s)");
        code = error.errorCode;
      });
  return pumpUntil([&] { return code.has_value(); }) && *code == 200;
}

bool DemoEngine::awaitGroupNotice() {
  // Counts from the moment of the call: with two notices already seen it waits for the third.
  // Unlike awaitMessage, it does not accept one that came earlier.
  const int seen = groupNotices_;
  return pumpUntil([&] { return groupNotices_ > seen; });
}

bool DemoEngine::listOwnGroups() {
  say("-> ECGroupManager queryOwnGroups:");
  std::optional<int64_t> code;
  device_->messageManager->queryOwnGroups(
      [&](const ECError& error, const std::optional<std::vector<std::shared_ptr<ECGroup>>>& list) {
        std::string line = "<- completion of queryOwnGroups: " + errorText(error);
        // An absent list is treated as an empty one, so a failure prints just its error, and an
        // account without groups still succeeds on code 200.
        for (const std::shared_ptr<ECGroup>& group :
             list.value_or(std::vector<std::shared_ptr<ECGroup>>{})) {
          line += ", " + group->groupId.value_or("") + " \"" + group->name.value_or("") +
                  "\" owner " + group->owner.value_or("") + " (" +
                  std::to_string(group->memberCount) + " members)";
        }
        say(line);
        code = error.errorCode;
      });
  return pumpUntil([&] { return code.has_value(); }) && *code == 200;
}

bool DemoEngine::logout() {
  say("-> ECDevice logout:");
  std::optional<int64_t> code;
  device_->logout([&](const ECError& error) {
    say("<- completion of logout: " + errorText(error));
    code = error.errorCode;
  });
  const bool done = pumpUntil([&] { return code.has_value(); });
  // Cleared whatever the outcome, so that the destructor does not log out, and wait, a second
  // time.
  loggedIn_ = false;
  return done && *code == 200;
}
