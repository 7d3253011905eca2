#pragma once

#include <memory>
#include <string>

#include "engine/client/ECDevice.h"
#include "servicecore/source/ClientCallbackInterface.h"

// The road every slot function of the event table takes (ClientCallbackTable and its parts): a
// step on the device's parse queue, then a finish on the main thread, each only while the device
// lives. For the table's own files.
namespace ClientCallbackTable {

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

// Fills the slots of group answers (23-39), meeting answers and notices (56-67).
void addGroupMeetingSlots(ClientCallbackInterface& slots);
// Fills the slots of the call events (43-53) and of conference member video (54, 55).
void addCallSlots(ClientCallbackInterface& slots);

}  // namespace ClientCallbackTable
