/*
 * Timing side of Channel: playout delay, initial RTP timestamp and sequence number, and round-trip
 * times. Setters check their precondition first, then pass the value to the audio coding or
 * RTP/RTCP module, and record an error before returning -1. The initial RTP values can be set only
 * while the channel is not sending. The delay estimate is computed from channel fields, while
 * round-trip figures come from the RTP/RTCP module.
 */
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoECallReport.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

constexpr int kMaxMinimumPlayoutDelayMs = 1000;

}  // namespace

int32_t Channel::SetMinimumPlayoutDelay(int delayMs) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetMinimumPlayoutDelay()");
  // Both ends are allowed: 0 and 1000 pass, -1 and 1001 are refused before the module is called.
  if (delayMs < 0 || delayMs > kMaxMinimumPlayoutDelayMs) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "SetMinimumPlayoutDelay() invalid min delay");
    return -1;
  }
  if (_audioCodingModule->SetMinimumPlayoutDelay(delayMs) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "SetMinimumPlayoutDelay() failed to set min playout delay");
    return -1;
  }
  return 0;
}

int32_t Channel::GetDelayEstimate(int& delayMs) const {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetDelayEstimate()");
  // The average is held in tenths of a millisecond, and adding 5 rounds it to the nearest whole
  // one. With an average of 234 and a packet delay of 20, (234 + 5) / 10 gives 23 and the result
  // is 43.
  delayMs = static_cast<int>((_averageDelayMs + 5) / 10 + _recPacketDelayMs);
  return 0;
}

int32_t Channel::SetInitTimestamp(uint32_t timestamp) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetInitTimestamp()");
  // Refused during sending, since a jump in the timestamp would break the running stream for its
  // receiver.
  if (_sending) {
    _engineStatisticsPtr->SetLastError(kVeSending, kLevelError, "SetInitTimestamp() already sending");
    return -1;
  }
  if (_rtpRtcpModule->SetStartTimestamp(timestamp) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetInitTimestamp() failed to set timestamp");
    return -1;
  }
  return 0;
}

int32_t Channel::SetInitSequenceNumber(int16_t sequenceNumber) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetInitSequenceNumber()");
  if (_sending) {
    _engineStatisticsPtr->SetLastError(kVeSending, kLevelError,
                                       "SetInitSequenceNumber() already sending");
    return -1;
  }
  // The cast keeps the 16 bits, so negative arguments reach the upper half of the RTP range: -1
  // becomes 65535 and -32768 becomes 32768.
  if (_rtpRtcpModule->SetSequenceNumber(static_cast<uint16_t>(sequenceNumber)) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetInitSequenceNumber() failed to set sequence number");
    return -1;
  }
  return 0;
}

int32_t Channel::ResetRTCPStatistics() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::ResetRTCPStatistics()");
  // The module's result is returned as it is, with no entry made in the engine statistics.
  return _rtpRtcpModule->ResetRTT(_rtpRtcpModule->RemoteSSRC());
}

// Returns 0 on every path; missing measurements show as -1 in all three fields, so callers must
// look at the values and not the return code.
int32_t Channel::GetRoundTripTimeSummary(StatValues& delaysMs) const {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetRoundTripTimeSummary()");
  if (_rtpRtcpModule->RTCP() == kRtcpOff) {
    delaysMs = {-1, -1, -1};
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::GetRoundTripTimeSummary() RTCP is disabled => valid RTT measurements "
               "cannot be retrieved");
    return 0;
  }
  const uint32_t remoteSSRC = _rtpRtcpModule->RemoteSSRC();
  // This case is just logged; the query below still runs, and its failure branch supplies the -1
  // values.
  if (remoteSSRC == 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::GetRoundTripTimeSummary() unable to measure RTT since no RTP packet has "
               "been received yet");
  }
  // `rtt` receives the latest value because the call delivers four results, but the summary does
  // not use it.
  uint16_t rtt = 0;
  uint16_t avgRtt = 0;
  uint16_t minRtt = 0;
  uint16_t maxRtt = 0;
  if (_rtpRtcpModule->RTT(remoteSSRC, &rtt, &avgRtt, &minRtt, &maxRtt) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "GetRoundTripTimeSummary unable to retrieve RTT values from the RTCP layer");
    delaysMs = {-1, -1, -1};
  } else {
    delaysMs.min = minRtt;
    delaysMs.max = maxRtt;
    delaysMs.avg = avgRtt;
  }
  return 0;
}

// Restarts the counts that GetDeadOrAliveCounters reports.
void Channel::ResetDeadOrAliveCounters() {
  _countDeadDetections = 0;
  _countAliveDetections = 0;
}

}  // namespace tessaromedia::voe
