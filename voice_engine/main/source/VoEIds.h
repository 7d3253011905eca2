#pragma once

#include <cstdint>

namespace tessaromedia {

// The engine's trace id: the instance in the high half, the channel in the low half (99 for the
// engine-wide side, channel -1).
inline int32_t VoEId(int32_t instanceId, int32_t channelId) {
  return static_cast<int32_t>((static_cast<uint32_t>(instanceId) << 16) +
                              static_cast<uint32_t>(channelId == -1 ? 99 : channelId));
}

// The id of a channel's modules (RTP/RTCP, coding, transport); its file players and recorder take
// it + 1024, + 1025 and + 1026.
inline int32_t VoEModuleId(int32_t instanceId, int32_t channelId) {
  return static_cast<int32_t>((static_cast<uint32_t>(instanceId) << 16) +
                              static_cast<uint32_t>(channelId));
}

// The channel of a module id.
inline int32_t VoEChannelId(int32_t moduleId) { return static_cast<int32_t>(moduleId & 0xFFFF); }

}  // namespace tessaromedia
