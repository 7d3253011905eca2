/*
 * Receives the engine core's reports as plain function calls, turns them into work for the running
 * device and assembles the functions into one struct of pointers. A report with something to
 * decode copies its arguments, queues a step with toParseQueue and, where an answer is due, sends
 * an AnswerDictionary on with toMainThread. Both hops hold the device weakly, so a step that
 * outlives it is dropped. Others act at once on the calling thread, such as the version question.
 * table() starts from null slots, fills its own and lets addGroupMeetingSlots and addCallSlots add
 * theirs.
 */
#include "engine/client/ClientCallbackTable.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ClientCallbackSteps.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECLogLine.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECUserState.h"
#include "platform/foundation/UserDefaults.h"
#include "servicecore/source/ResponseJson.h"

namespace ClientCallbackTable {

namespace {

constexpr const char* kDeviceInfoReportKey = "deviceInfoReport";

// --- Slot 0: the core's log lines.
void onLogInfo(const char* line) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device || !line) return;
  device->printDebugLog(line);
}

// --- Slots 1 and 2: connection and logout.
void onConnect(unsigned int /*clientNo*/, int reason, const char* json) {
  // The text is copied while the closure is being made, before the core's call returns; a null one
  // becomes empty. No AnswerDictionary is built, as the device takes the reason and the raw text
  // itself.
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
      ECLogLine("onReportDevice clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // Each reason is stored, failures included, and replaces the one before; this happens on the
  // core's thread without the parse queue.
  defaults.setInteger(reason, kDeviceInfoReportKey);
  defaults.synchronize();
}

void onIgnoredResult(unsigned int, int) {}
void onPushPublishPresence(const char*) {}

// --- Slots 6 to 8: profile and presence.
void onSetPersonInfo(unsigned int clientNo, int reason, uint64_t version) {
  toParseQueue([clientNo, reason, version](ECDevice& device) {
    if (device.wantsDebugLog()) {
      device.printDebugLog(ECLogLine("onSetPersonInfo clientNo=%d,reason=%d,version=%lld",
                                     static_cast<int>(clientNo), reason,
                                     static_cast<long long>(version)));
    }
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, version);
    toMainThread(device,
                 [answer = std::move(answer)](ECDevice& alive) { alive.onSetPersonInfo(answer); });
  });
}

void onGetPersonInfo(unsigned int clientNo, int reason, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  const std::string text = json ? json : "";
  if (device->wantsDebugLog()) {
    device->printDebugLog(ECLogLine("onGetPersonInfo clientNo=%d,reason=%d,jsonString=%s",
                                    static_cast<int>(clientNo), reason,
                                    JsonTextForLog(text.c_str()).c_str()));
  }
  // Inside the step `device` is the reference toParseQueue has just locked, not the pointer of the
  // same name outside, which may be stale by the time the step runs.
  toParseQueue([clientNo, reason, text](ECDevice& device) {
    std::shared_ptr<ECPersonInfo> info = ClientAnswerDecoders::personInfo(text);
    // loginAnswer serves here only as a test of whether the text gets a second log line; its
    // result is dropped and does not touch the answer.
    if (device.wantsDebugLog() && ClientAnswerDecoders::loginAnswer(text)) {
      device.printDebugLog("onGetPersonInfo jsonObject=" + JsonTextForLog(text.c_str()));
    }
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, info);
    toMainThread(device, [answer = std::move(answer)](ECDevice& alive) {
      alive.onGetPersonInfoData(answer);
    });
  });
}

void onGetUserState(unsigned int clientNo, int reason, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  const std::string text = json ? json : "";
  if (device->wantsDebugLog()) {
    device->printDebugLog(ECLogLine("onGetUserState clientNo=%d,reason=%d,jsonString=%s",
                                    static_cast<int>(clientNo), reason,
                                    JsonTextForLog(text.c_str()).c_str()));
  }
  toParseQueue([clientNo, reason, text](ECDevice& device) {
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, ClientAnswerDecoders::userState(text));
    toMainThread(device,
                 [answer = std::move(answer)](ECDevice& alive) { alive.onGetUserState(answer); });
  });
}

// --- Slots 9, 15, 17, 19, 22 and 40: the message manager's answers.

// A reason-only answer: logged on the parse queue with `logLine` when given, then finished on
// the main thread by `finish`.
void toFinish(unsigned int clientNo, int reason, void (ECDevice::*finish)(const AnswerDictionary&),
              std::string logLine = "") {
  toParseQueue([clientNo, reason, finish, logLine = std::move(logLine)](ECDevice& device) {
    if (!logLine.empty()) device.printDebugLog(logLine);
    AnswerDictionary answer(clientNo, reason);
    toMainThread(
        device, [answer = std::move(answer), finish](ECDevice& alive) { (alive.*finish)(answer); });
  });
}

void onSendMessage(unsigned int clientNo, int reason) {
  // Without a device the line is still formatted and then thrown away, since the test for one sits
  // in toParseQueue. The client number appears as tcpid in this line.
  toFinish(clientNo, reason, &ECDevice::onMessageSendReport,
           ECLogLine("onSendMessage tcpid=%d,reason=%d", static_cast<int>(clientNo), reason));
}

// An upload or a download reported with reason 0 succeeded.
int successOfTransfer(int reason) { return reason == 0 ? 200 : reason; }

void onUploadFile(unsigned int clientNo, int reason, int offset) {
  // The answer gets the translated reason and the log the raw one: reason 0 is finished as 200 but
  // logged as reason=0, while 404 stays 404 in both. The offset goes nowhere but the log.
  toFinish(clientNo, successOfTransfer(reason), &ECDevice::onMessageSendReport,
           ECLogLine("onUploadFile tcpid=%d,reason=%d,offset=%d", static_cast<int>(clientNo),
                     reason, offset));
}

void onDownloadFile(unsigned int clientNo, int reason, int offset) {
  toFinish(clientNo, successOfTransfer(reason), &ECDevice::onDownloadFileCallback,
           ECLogLine("onDownloadFile tcpid=%d,reason=%d,offset=%d", static_cast<int>(clientNo),
                     reason, offset));
}

// The casts to double keep the fraction: 50 of 200 gives 0.25, where integer division would give
// 0. The value is not clamped, so a done count above the total gives more than 1.
void onProgressReport(unsigned int clientNo, int done, int total) {
  toParseQueue([clientNo, done, total](ECDevice& device) {
    // This answer carries a client number but is given no reason, as it reports progress and not a
    // result.
    AnswerDictionary answer;
    answer.set(AnswerDictionary::kClientNo, static_cast<uint32_t>(clientNo));
    // Nothing in all is nothing done, not a division by zero.
    answer.set(AnswerDictionary::kCallbackData,
               total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total));
    toMainThread(device, [answer = std::move(answer)](ECDevice& alive) {
      alive.onProgressReportCallback(answer);
    });
  });
}

void onDeleteReadMessage(unsigned int clientNo, int reason) {
  if (ECDevice* device = ECDevice::currentDevice()) {
    device->printDebugLog(
        ECLogLine("onDeleteReadMessage clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
  }
  // Called without a log line because the slot has already written it above; passing one would log
  // the report twice.
  toFinish(clientNo, reason, &ECDevice::onDeleteReadMessageCallBack);
}

void onSendMcmMessage(unsigned int clientNo, int reason) {
  toFinish(clientNo, reason, &ECDevice::onMessageSendReport,
           ECLogLine("onSendMcmMessage tcpid=%d,reason=%d", static_cast<int>(clientNo), reason));
}

// --- Slots 10, 11, 13, 41 and 42: pushed messages, version notices, sync answers, the desk.

// The log form of a message text: its contents masked, made only when someone listens.
void logMessageText(ECDevice& device, const char* prefix, const std::string& text) {
  if (device.wantsDebugLog()) device.printDebugLog(prefix + JsonTextForLog(text.c_str()));
}

void onReceiveMessage(uint64_t version, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device || !json) return;
  std::string text = json;
  logMessageText(*device, "onReceiveMessage jsonString=", text);
  // Handed to queuePushedMessage together with its version, rather than sent through toParseQueue
  // as the desk messages are. The log line above must come first, as the text is moved away here.
  device->queuePushedMessage(version, std::move(text));
}

void onReceiveMessageVersion(uint64_t version) {
  toParseQueue([version](ECDevice& device) { device.onReceiveMessageVersion(version); });
}

void onSyncMessage(unsigned int clientNo, int reason, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  // An optional keeps a null text apart from an empty one: null is logged as (null) and reaches
  // onSyncMessageAnswer as an empty optional, while "" arrives as an empty string.
  std::optional<std::string> text;
  if (json) text = json;
  if (device->wantsDebugLog()) {
    device->printDebugLog(ECLogLine("onSyncMessage clientNo=%d,reason=%d,jsonString=",
                                    static_cast<int>(clientNo), reason) +
                          (text ? JsonTextForLog(text->c_str()) : "(null)"));
  }
  toParseQueue([clientNo, reason, text = std::move(text)](ECDevice& alive) {
    alive.onSyncMessageAnswer(clientNo, reason, text);
  });
}

void onReceiveMcmMessage(uint64_t version, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device || !json) return;
  std::string text = json;
  logMessageText(*device, "onReceiveMcmMessage jsonString=", text);
  toParseQueue([version, text = std::move(text)](ECDevice& alive) {
    alive.onReceiveDeskMessage(version, text);
  });
}

void onReceiveMcmCmdMessage(uint64_t event, const char* json) {
  ECDevice* device = ECDevice::currentDevice();
  // This report is logged and nothing more, so with nobody listening there is nothing left to do.
  if (!device || !device->wantsDebugLog()) return;
  device->printDebugLog(ECLogLine("onReceiveMcmCmdMessage event=%llu jsonstring=",
                                  static_cast<unsigned long long>(event)) +
                        JsonTextForLog(json ? json : ""));
}

// --- Slot 12: the core asks for the stored message version, answered in place.
void onGetLocalMessageVersion(uint64_t* version) {
  // Without a device or a place to write to, *version keeps what the caller put there. The reply
  // cannot wait for a queue, since the caller reads it when this call returns.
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
  // The host decides first: with none, the default address is used and the port ignored. Host h
  // with port 0 gives "h", with port 8085 "h:8085".
  if (!host || !*host) {
    address = ECDevice::defaultLvsAddress();
  } else if (port < 1) {
    address = host;
  } else {
    address = ECLogLine("%s:%d", host, port);
  }
  device->onChoiceLvsIP(address);
}

}  // namespace

ClientCallbackInterface table() {
  // The empty braces set each pointer to null, so a slot that nobody fills stays null instead of
  // holding an indeterminate value.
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
  slots.onSendMessage = onSendMessage;
  slots.onReceiveMessage = onReceiveMessage;
  slots.onReceiveMessageVersion = onReceiveMessageVersion;
  slots.onSyncMessage = onSyncMessage;
  slots.onUploadFile = onUploadFile;
  slots.onDownloadFile = onDownloadFile;
  slots.onProgressReport = onProgressReport;
  slots.onDeleteReadMessage = onDeleteReadMessage;
  slots.onSendMcmMessage = onSendMcmMessage;
  slots.onReceiveMcmMessage = onReceiveMcmMessage;
  slots.onReceiveMcmCmdMessage = onReceiveMcmCmdMessage;
  slots.onGetLocalMessageVersion = onGetLocalMessageVersion;
  slots.onReceiveServerEnableTrace = onReceiveServerEnableTrace;
  slots.onChoiceLvsIP = onChoiceLvsIP;
  addGroupMeetingSlots(slots);
  addCallSlots(slots);
  return slots;
}

bool isFilled(int slot) {
  const ClientCallbackInterface slots = table();
  using Function = void (*)();
  Function functions[kClientCallbackSlots];
  // The copy below treats the struct as an array of pointers in field order, so the field order is
  // the slot numbering. The assertion stops the build when a field is added without raising
  // kClientCallbackSlots, which would make memcpy overrun the array.
  static_assert(sizeof functions == sizeof slots);
  std::memcpy(functions, &slots, sizeof slots);
  // The range is tested before the array is read, so -1 and kClientCallbackSlots itself give
  // false.
  return slot >= 0 && slot < kClientCallbackSlots && functions[slot] != nullptr;
}

}  // namespace ClientCallbackTable
