#pragma once

#include <cstdint>

namespace tessaromedia {

// Channel ids run from kViEChannelIdBase; an engine holds at most kViEMaxNumberOfChannels.
constexpr int kViEChannelIdBase = 0;
constexpr int kViEMaxNumberOfChannels = 32;

// The id of a video-engine trace line: the engine in the high 16 bits, the channel (0xFFFF for
// none) in the low 16 bits.
constexpr int32_t ViEId(int32_t engineId, int32_t channelId = -1) {
  return static_cast<int32_t>((static_cast<uint32_t>(engineId) << 16) +
                              (channelId == -1 ? 0xFFFFu : static_cast<uint32_t>(channelId)));
}

// The id of every module a channel or encoder creates: built like a trace id.
constexpr int32_t ViEModuleId(int32_t engineId, int32_t channelId = -1) {
  return ViEId(engineId, channelId);
}

// The channel part of a module id.
constexpr int32_t ChannelId(int32_t moduleId) {
  return static_cast<int32_t>(static_cast<uint32_t>(moduleId) & 0xFFFFu);
}

}  // namespace tessaromedia
