#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class ECMessage;
class ECMessageNotifyMsg;

// The application's receiver of chat messages (part of ECDeviceDelegate). Every method is
// optional: the default does nothing, and a question answers std::nullopt ("not implemented").
class ECChatDelegate {
 public:
  virtual ~ECChatDelegate() = default;

  // A message received while online. Main thread, in version order.
  virtual void onReceiveMessage(const std::shared_ptr<ECMessage>& /*message*/) {}
  // How many messages came while the device was away, at every successful connect. On the parse
  // queue: it must not wait for the main thread.
  virtual void onOfflineMessageCount(uint64_t /*count*/) {}
  // How many of them to fetch: negative all, 0 none, n the newest n. On the parse queue, right
  // after onOfflineMessageCount; std::nullopt counts as all.
  virtual std::optional<int64_t> onGetOfflineMessage() { return std::nullopt; }
  // A message that came while away. Main thread, in version order.
  virtual void onReceiveOfflineMessage(const std::shared_ptr<ECMessage>& /*message*/) {}
  // The last waiting message has been delivered; once per offline phase. Main thread.
  virtual void onReceiveOfflineCompletion(bool /*isCompletion*/) {}
  // A notice about a message (a deletion by its sender). Main thread.
  virtual void onReceiveMessageNotify(const std::shared_ptr<ECMessageNotifyMsg>& /*notice*/) {}
  // The input level while a voice message is recorded. On the recorder's timer thread.
  virtual void onRecordingAmplitude(double /*amplitude*/) {}
};
