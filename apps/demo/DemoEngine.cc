#include "apps/demo/DemoEngine.h"

#include <cjson/cJSON.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECUserState.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "servicecore/source/ClientCallbackInterface.h"
#include "servicecore/source/serphone_core_interface.h"

namespace {

// The core's message slots the demo waits for.
constexpr int kSendSlot = 9;
constexpr int kReceiveSlot = 10;
constexpr int kTextMessage = 1;

std::atomic<DemoEngine*> g_engine{nullptr};

std::string errorText(const ECError& error) {
  std::string text = std::to_string(error.errorCode);
  if (!error.errorDescription.empty()) text += " (" + error.errorDescription + ")";
  return text;
}

// The text member of a pushed message's JSON.
std::string member(const std::string& json, const char* key) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
  std::string value = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(root);
  return value;
}

// --- The message slots: the demo's own, until the message manager exists.

void onSendMessage(unsigned int clientNo, int reason) {
  if (DemoEngine* engine = g_engine.load()) {
    engine->say("<- core slot onSendMessage: request " + std::to_string(clientNo) + ", reason " +
                std::to_string(reason));
    engine->remember({kSendSlot, clientNo, reason, ""});
  }
}

void onReceiveMessage(uint64_t version, const char* json) {
  if (DemoEngine* engine = g_engine.load()) {
    const std::string text = json ? json : "";
    engine->say("<- core slot onReceiveMessage: version " + std::to_string(version) + " from " +
                member(text, "msgSender") + ": \"" + member(text, "msgContent") + "\"");
    engine->remember({kReceiveSlot, 0, 200, text});
  }
}

int initializeWithMessageSlots(const ClientCallbackInterface* callbacks) {
  if (!callbacks) return ECRealCore().initialize(callbacks);
  ClientCallbackInterface table = *callbacks;
  if (!table.onSendMessage) table.onSendMessage = onSendMessage;
  if (!table.onReceiveMessage) table.onReceiveMessage = onReceiveMessage;
  return ECRealCore().initialize(&table);
}

const ECCoreFunctions& demoCore() {
  static const ECCoreFunctions table = [] {
    ECCoreFunctions wrapped = ECRealCore();
    wrapped.initialize = initializeWithMessageSlots;
    return wrapped;
  }();
  return table;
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

 private:
  DemoEngine& engine_;
};

DemoEngine::DemoEngine(std::string account, Output output)
    : account_(std::move(account)), output_(std::move(output)) {
  g_engine = this;
}

DemoEngine::~DemoEngine() {
  if (device_) {
    if (loggedIn_) logout();
    device_.reset();
    ECDevice::releaseSharedInstanceForTest();
  }
  ECInstallCoreFunctions(nullptr);
  g_engine = nullptr;
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

void DemoEngine::say(const std::string& line) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%6s | ", account_.c_str());
  output_(prefix + line + "\n");
}

void DemoEngine::remember(const Result& result) {
  std::lock_guard<std::mutex> hold(lock_);
  results_.push_back(result);
}

bool DemoEngine::pumpUntil(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, kPatience);
}

bool DemoEngine::awaitResult(int slot, unsigned int clientNo, Result* found) {
  return pumpUntil([&] {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = results_.begin(); it != results_.end(); ++it) {
      if (it->slot != slot || it->clientNo != clientNo) continue;
      *found = *it;
      results_.erase(it);
      return true;
    }
    return false;
  });
}

bool DemoEngine::start(int connectorPort) {
  char folder[] = "/tmp/palvor-demo-XXXXXX";
  if (!mkdtemp(folder)) return false;
  home_ = folder;
  platform::Settings::set("home", home_);
  std::ofstream(platform::Folders::caches() + "/config.data")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"1\"><Connector><server>"
         "<host>127.0.0.1</host><port>"
      << connectorPort
      << "</port><priority>0</priority></server></Connector><LVS><server><host>127.0.0.1</host>"
         "<port>8091</port><priority>0</priority></server></LVS><FileServer><server>"
         "<host>127.0.0.1</host><port>8090</port><priority>0</priority></server></FileServer>"
         "</ServerAddr>";
  ECInstallCoreFunctions(&demoCore());
  say("-> ECDevice sharedInstance: starts the engine core with the client event table");
  device_ = ECDevice::sharedInstance();
  delegate_ = std::make_shared<DemoDelegate>(*this);
  device_->setDelegate(delegate_);
  return serphone_core_instance() != nullptr;
}

bool DemoEngine::login(const std::string& appKey, const std::string& appToken) {
  say("-> ECDevice login:completion: as " + account_ + ", signed with the application token");
  ECLoginInfo info;
  info.username = account_;
  info.appKey = appKey;
  info.appToken = appToken;
  std::optional<int64_t> code;
  device_->login(info, [&](const ECError& error) {
    say("<- completion of login:completion: " + errorText(error));
    code = error.errorCode;
  });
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
    say("<- completion of setPersonInfo:completion: " + errorText(error) + ", version " +
        std::to_string(i ? i->version : 0));
    code = error.errorCode;
  });
  return pumpUntil([&] { return code.has_value(); }) && *code == 200;
}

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
  say("-> core sendTextMessage to " + receiver + ": \"" + text + "\"");
  unsigned int clientNo = 0;
  const int queued = sendTextMessage(&clientNo, kTextMessage, receiver.c_str(), text.c_str(), "");
  Result result;
  return queued == 0 && awaitResult(kSendSlot, clientNo, &result) && result.reason == 200;
}

bool DemoEngine::awaitMessage(std::string* sender, std::string* text) {
  Result message;
  if (!awaitResult(kReceiveSlot, 0, &message)) return false;
  *sender = member(message.json, "msgSender");
  *text = member(message.json, "msgContent");
  return true;
}

bool DemoEngine::logout() {
  say("-> ECDevice logout:");
  std::optional<int64_t> code;
  device_->logout([&](const ECError& error) {
    say("<- completion of logout: " + errorText(error));
    code = error.errorCode;
  });
  const bool done = pumpUntil([&] { return code.has_value(); });
  loggedIn_ = false;
  return done && *code == 200;
}
