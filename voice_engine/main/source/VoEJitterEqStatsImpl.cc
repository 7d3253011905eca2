/*
 * Passes a request for a channel's jitter-buffer figures to the voe::Channel with that number and
 * returns the channel's own result. The engine data it works on belongs to the engine, so this
 * part only keeps a pointer to it.
 */
#include "voice_engine/main/source/VoEJitterEqStatsImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEJitterEqStatsImpl::VoEJitterEqStatsImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEJitterEqStatsImpl::VoEJitterEqStatsImpl() - ctor");
}

VoEJitterEqStatsImpl::~VoEJitterEqStatsImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEJitterEqStatsImpl::~VoEJitterEqStatsImpl() - dtor");
}

int32_t VoEJitterEqStatsImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

int VoEJitterEqStatsImpl::GetNetworkStatistics(int channel, NetworkStatistics& stats) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetNetworkStatistics(channel=%d, stats=?)",
             channel);
  // The lambda fills the caller's struct by reference, so it must run before this call returns, as
  // its result is returned here.
  return voe::WithChannel(*_shared, channel, "GetNetworkStatistics",
                          [&](voe::Channel& ch) { return ch.GetNetworkStatistics(stats); });
}

}  // namespace tessaromedia
