#include "engine/client/ClientCallbackTable.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECUserState.h"
#include "platform/foundation/UserDefaults.h"
#include "servicecore/source/ResponseJson.h"

namespace ClientCallbackTable {

namespace {

constexpr const char* kDeviceInfoReportKey = "deviceInfoReport";

std::string format(const char* pattern, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

// Runs `step` on the parse queue with the device, when one is started.
template <typename Step>
void toParseQueue(Step step) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  std::weak_ptr<ECDevice> weak = device->weak_from_this();
  device->executeParseLocked([weak, step = std::move(step)]() mutable {
    if (std::shared_ptr<ECDevice> alive = weak.lock()) step(*alive);
  });
}

// Runs `finish` on the main thread with the device, when it is still there.
template <typename Finish>
void toMainThread(ECDevice& device, Finish finish) {
  std::weak_ptr<ECDevice> weak = device.weak_from_this();
  device.performBlockOnMainThread([weak, finish = std::move(finish)]() mutable {
    if (std::shared_ptr<ECDevice> alive = weak.lock()) finish(*alive);
  });
}

// --- Slot 0: the core's log lines.
void onLogInfo(const char* line) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device || !line) return;
  device->printDebugLog(line);
}

// --- Slots 1 and 2: connection and logout.
void onConnect(unsigned int /*clientNo*/, int reason, const char* json) {
  toParseQueue([reason, text = std::string(json ? json : "")](ECDevice& device) {
    device.processLoginAnswer(reason, text);
  });
}

void onLogOut(unsigned int clientNo, int reason) {
  toParseQueue(
      [clientNo, reason](ECDevice& device) { device.processLogoutAnswer(clientNo, reason); });
}

// --- Slot 3: the device-detail report's answer, kept across restarts.
void onReportDevice(unsigned int clientNo, int reason) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  device->printDebugLog(
      format("onReportDevice clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setInteger(reason, kDeviceInfoReportKey);
  defaults.synchronize();
}

void onIgnoredResult(unsigned int, int) {}
void onPushPublishPresence(const char*) {}

// --- Slots 6 to 8: profile and presence.
void onSetPersonInfo(unsigned int clientNo, int reason, uint64_t version) {
  toParseQueue([clientNo, reason, version](ECDevice& device) {
    device.printDebugLog(format("onSetPersonInfo clientNo=%d,reason=%d,version=%lld",
                                static_cast<int>(clientNo), reason,
                                static_cast<long long>(version)));
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, version);
    toMainThread(device, [answer](ECDevice& alive) { alive.onSetPersonInfo(answer); });
  });
}

void onGetPersonInfo(unsigned int clientNo, int reason, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  const std::string text = json ? json : "";
  device->printDebugLog(format("onGetPersonInfo clientNo=%d,reason=%d,jsonString=%s",
                               static_cast<int>(clientNo), reason,
                               JsonTextForLog(text.c_str()).c_str()));
  toParseQueue([clientNo, reason, text](ECDevice& device) {
    std::shared_ptr<ECPersonInfo> info = ClientAnswerDecoders::personInfo(text);
    if (ClientAnswerDecoders::loginAnswer(text)) {
      device.printDebugLog("onGetPersonInfo jsonObject=" + JsonTextForLog(text.c_str()));
    }
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, info);
    toMainThread(device, [answer](ECDevice& alive) { alive.onGetPersonInfoData(answer); });
  });
}

void onGetUserState(unsigned int clientNo, int reason, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  const std::string text = json ? json : "";
  device->printDebugLog(format("onGetUserState clientNo=%d,reason=%d,jsonString=%s",
                               static_cast<int>(clientNo), reason,
                               JsonTextForLog(text.c_str()).c_str()));
  toParseQueue([clientNo, reason, text](ECDevice& device) {
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, ClientAnswerDecoders::userState(text));
    toMainThread(device, [answer](ECDevice& alive) { alive.onGetUserState(answer); });
  });
}

// --- Slot 12: the core asks for the stored message version, answered in place.
void onGetLocalMessageVersion(uint64_t* version) {
  if (!version || !ECDevice::currentDevice()) return;
  *version = ECShareData::sharedInstance().version();
}

// --- Slots 20 and 21: the server's log policy and the LVS choice, on the core's thread.
void onReceiveServerEnableTrace(int enable, int level, int policy, int64_t deadline) {
  if (ECDevice* device = ECDevice::currentDevice()) {
    device->onReceiveServerEnableTrace(enable, level, policy, deadline);
  }
}

void onChoiceLvsIP(const char* host, int port) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  std::string address;
  if (!host || !*host) {
    address = ECDevice::defaultLvsAddress();
  } else if (port < 1) {
    address = host;
  } else {
    address = format("%s:%d", host, port);
  }
  device->onChoiceLvsIP(address);
}

}  // namespace

ClientCallbackInterface table() {
  ClientCallbackInterface slots{};
  slots.onLogInfo = onLogInfo;
  slots.onConnect = onConnect;
  slots.onLogOut = onLogOut;
  slots.onReportDevice = onReportDevice;
  slots.onIgnoredResult = onIgnoredResult;
  slots.onPushPublishPresence = onPushPublishPresence;
  slots.onSetPersonInfo = onSetPersonInfo;
  slots.onGetPersonInfo = onGetPersonInfo;
  slots.onGetUserState = onGetUserState;
  slots.onGetLocalMessageVersion = onGetLocalMessageVersion;
  slots.onReceiveServerEnableTrace = onReceiveServerEnableTrace;
  slots.onChoiceLvsIP = onChoiceLvsIP;
  return slots;
}

bool isFilled(int slot) {
  const ClientCallbackInterface slots = table();
  using Function = void (*)();
  Function functions[kClientCallbackSlots];
  static_assert(sizeof functions == sizeof slots);
  std::memcpy(functions, &slots, sizeof slots);
  return slot >= 0 && slot < kClientCallbackSlots && functions[slot] != nullptr;
}

}  // namespace ClientCallbackTable
