#pragma once

#include <string>

#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

class Channel;

// True once the engine is initialised; otherwise stores 8026 and answers false.
inline bool CheckInitialized(SharedData& shared) {
  if (shared.statistics().Initialized()) return true;
  shared.SetLastError(kVeNotInitialized, kLevelError);
  return false;
}

// Runs `work` on the channel, held for the call, when it exists; otherwise stores 8002 with
// `notFoundText` and answers `failed`.
template <typename Work, typename Result = int>
Result OnChannel(SharedData& shared, int channel, const char* notFoundText, Work work,
                 Result failed = -1) {
  ChannelScoped scoped(shared.channel_manager(), channel);
  Channel* channelPtr = scoped.Get();
  if (channelPtr == nullptr) {
    shared.SetLastError(kVeChannelNotValid, kLevelError, notFoundText);
    return failed;
  }
  return work(*channelPtr);
}

// Runs `work` on the channel, held for the call, when the engine is initialised and the channel
// exists; otherwise stores 8026, or 8002 with "<operation>() failed to locate channel" (the code
// alone for a null operation), and answers -1.
template <typename Work>
int WithChannel(SharedData& shared, int channel, const char* operation, Work work) {
  if (!CheckInitialized(shared)) return -1;
  ChannelScoped scoped(shared.channel_manager(), channel);
  Channel* channelPtr = scoped.Get();
  if (channelPtr == nullptr) {
    if (operation == nullptr) {
      shared.SetLastError(kVeChannelNotValid, kLevelError);
    } else {
      const std::string text = std::string(operation) + "() failed to locate channel";
      shared.SetLastError(kVeChannelNotValid, kLevelError, text.c_str());
    }
    return -1;
  }
  return work(*channelPtr);
}

}  // namespace tessaromedia::voe
