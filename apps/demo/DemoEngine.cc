#include "apps/demo/DemoEngine.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdio>
#include <sstream>

#include "apps/demo/PictureStep.h"
#include "servicecore/source/ClientCallbackInterface.h"
#include "servicecore/source/serphone_core_interface.h"

namespace {

// Client slots the demo waits for.
constexpr int kConnectSlot = 1;
constexpr int kLogOutSlot = 2;
constexpr int kSendSlot = 9;
constexpr int kReceiveSlot = 10;

constexpr int kInProgress = 100;
constexpr int kSuccess = 200;
constexpr int kDevicePhone = 2;
constexpr int kNetworkWifi = 1;
constexpr int kAuthBySignature = 1;
constexpr int kFirstLogin = 1;
constexpr int kTextMessage = 1;
constexpr const char* kDeviceId = "DEMO0DEVICE0001";
constexpr const char* kEngineVersion = "5.1.8r";
constexpr const char* kIndent = "       |     ";

std::atomic<DemoEngine*> g_engine{nullptr};
std::atomic<uint64_t> g_newestVersion{0};

// The text as the client library got it, with the relogin token hidden and tabs made spaces.
std::string readable(const char* json) {
  cJSON* root = cJSON_Parse(json);
  if (!root) return json;
  if (cJSON* linkid = cJSON_GetObjectItemCaseSensitive(root, "linkid")) {
    cJSON_SetValuestring(linkid, "<hidden: relogin token>");
  }
  char* printed = cJSON_Print(root);
  std::string text;
  for (const char* c = printed; *c; ++c) {
    if (*c != '\t') {
      text += *c;
    } else if (c > printed && c[-1] == ':') {
      text += ' ';  // between a key and its value
    } else {
      text += "  ";  // indentation
    }
  }
  cJSON_free(printed);
  cJSON_Delete(root);
  return text;
}

std::string reasonText(int reason) {
  switch (reason) {
    case kSuccess:
      return "200 (done)";
    case kInProgress:
      return "100 (in progress)";
    default:
      return std::to_string(reason);
  }
}

void emit(const char* event, const std::string& detail, const char* json = nullptr) {
  if (DemoEngine* engine = g_engine.load()) engine->report(event, detail, json);
}

// --- The client library's event table: every slot the demo's road reaches.

void onConnect(unsigned int clientNo, int reason, const char* json) {
  emit("onConnect", "request " + std::to_string(clientNo) + ", reason " + reasonText(reason), json);
  if (DemoEngine* engine = g_engine.load()) {
    engine->remember({kConnectSlot, clientNo, reason, json});
  }
}

void onLogOut(unsigned int clientNo, int reason) {
  emit("onLogOut", "request " + std::to_string(clientNo) + ", reason " + reasonText(reason));
  if (DemoEngine* engine = g_engine.load()) engine->remember({kLogOutSlot, clientNo, reason, ""});
}

void onSendMessage(unsigned int clientNo, int reason) {
  emit("onSendMessage", "request " + std::to_string(clientNo) + ", reason " + reasonText(reason));
  if (DemoEngine* engine = g_engine.load()) engine->remember({kSendSlot, clientNo, reason, ""});
}

void onReceiveMessage(uint64_t version, const char* json) {
  uint64_t newest = g_newestVersion.load();
  while (version > newest && !g_newestVersion.compare_exchange_weak(newest, version)) {
  }
  emit("onReceiveMessage", "message version " + std::to_string(version), json);
  if (DemoEngine* engine = g_engine.load()) engine->remember({kReceiveSlot, 0, kSuccess, json});
}

void onReceiveMessageVersion(uint64_t version) {
  emit("onReceiveMessageVersion", "newest version on the server " + std::to_string(version));
}

// The core asks before it counts a push towards the next receipt confirmation.
void onGetLocalMessageVersion(uint64_t* version) {
  *version = g_newestVersion.load();
  emit("onGetLocalMessageVersion", "answered " + std::to_string(*version));
}

void onSyncMessage(unsigned int clientNo, int reason, const char* json) {
  emit("onSyncMessage", "request " + std::to_string(clientNo) + ", reason " + reasonText(reason),
       json);
}

void onReceiveServerEnableTrace(int enable, int level, int policy, int64_t deadline) {
  emit("onReceiveServerEnableTrace",
       "log " + std::string(enable ? "on" : "off") + ", level " + std::to_string(level) +
           ", policy " + std::to_string(policy) + ", until " + std::to_string(deadline));
}

void onUploadFile(unsigned int clientNo, int reason, int offset) {
  PictureStep::onUploadFile(clientNo, reason, offset);
}

void onDownloadFile(unsigned int clientNo, int result, int offset) {
  PictureStep::onDownloadFile(clientNo, result, offset);
}

ClientCallbackInterface eventTable() {
  ClientCallbackInterface table{};
  table.onConnect = onConnect;
  table.onLogOut = onLogOut;
  table.onSendMessage = onSendMessage;
  table.onReceiveMessage = onReceiveMessage;
  table.onReceiveMessageVersion = onReceiveMessageVersion;
  table.onGetLocalMessageVersion = onGetLocalMessageVersion;
  table.onSyncMessage = onSyncMessage;
  table.onReceiveServerEnableTrace = onReceiveServerEnableTrace;
  table.onUploadFile = onUploadFile;
  table.onDownloadFile = onDownloadFile;
  return table;
}

// The text member of a pushed message's JSON.
std::string member(const std::string& json, const char* key) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
  std::string value = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(root);
  return value;
}

}  // namespace

DemoEngine::DemoEngine(std::string account, Output output)
    : account_(std::move(account)), output_(std::move(output)) {
  g_engine = this;
}

DemoEngine::~DemoEngine() {
  if (started_) {
    if (loggedIn_) logout();
    unInitialize();
  }
  g_engine = nullptr;
}

void DemoEngine::say(const std::string& line) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%6s | ", account_.c_str());
  output_(prefix + line + "\n");
}

void DemoEngine::report(const std::string& event, const std::string& detail, const char* json) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%6s | <- %-24s ", account_.c_str(), event.c_str());
  std::string lines = prefix + detail + "\n";
  if (json && *json) {
    std::istringstream text(readable(json));
    for (std::string line; std::getline(text, line);) lines += kIndent + line + "\n";
  }
  output_(lines);
}

void DemoEngine::remember(const Result& result) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    results_.push_back(result);
  }
  changed_.notify_all();
}

bool DemoEngine::awaitResult(int slot, unsigned int clientNo, Result* found) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, kPatience, [&] {
    for (auto it = results_.begin(); it != results_.end(); ++it) {
      if (it->slot != slot || it->clientNo != clientNo) continue;
      if (slot == kConnectSlot && it->reason == kInProgress) continue;
      *found = *it;
      results_.erase(it);
      return true;
    }
    return false;
  });
}

bool DemoEngine::start(int connectorPort, int fileServerPort) {
  const ClientCallbackInterface table = eventTable();
  const int created = initialize(&table);
  say("-> initialize: " + std::string(created == 0 ? "engine core created" : "refused"));
  if (created != 0) return false;
  started_ = true;
  setEncryptEnabled(true);
  return setServiceIp(kEngineVersion, "127.0.0.1", connectorPort, "127.0.0.1", fileServerPort) == 0;
}

bool DemoEngine::login(const std::string& appId, const std::string& appToken) {
  say("-> login as " + account_ + ", signed with the application token");
  unsigned int clientNo = 0;
  const int queued =
      ::login(&clientNo, account_.c_str(), appToken.c_str(), appId.c_str(), kDevicePhone, kDeviceId,
              kNetworkWifi, kFirstLogin, kAuthBySignature, "");
  Result answer;
  loggedIn_ =
      queued == 0 && awaitResult(kConnectSlot, clientNo, &answer) && answer.reason == kSuccess;
  if (loggedIn_) linkId_ = member(answer.json, "linkid");
  return loggedIn_;
}

bool DemoEngine::send(const std::string& receiver, const std::string& text) {
  say("-> sendTextMessage to " + receiver + ": \"" + text + "\"");
  unsigned int clientNo = 0;
  const int queued = sendTextMessage(&clientNo, kTextMessage, receiver.c_str(), text.c_str(), "");
  Result result;
  return queued == 0 && awaitResult(kSendSlot, clientNo, &result) && result.reason == kSuccess;
}

bool DemoEngine::awaitMessage(std::string* sender, std::string* text) {
  Result message;
  if (!awaitResult(kReceiveSlot, 0, &message)) return false;
  *sender = member(message.json, "msgSender");
  *text = member(message.json, "msgContent");
  return true;
}

bool DemoEngine::awaitMessageJson(std::string* json) {
  Result message;
  if (!awaitResult(kReceiveSlot, 0, &message)) return false;
  *json = message.json;
  return true;
}

bool DemoEngine::logout() {
  say("-> logout");
  unsigned int clientNo = 0;
  const int queued = ::logout(&clientNo);
  Result result;
  const bool done = queued == 0 && awaitResult(kLogOutSlot, clientNo, &result);
  loggedIn_ = false;
  return done;
}
