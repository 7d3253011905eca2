/*
 * Configures and queries the RTP and RTCP side of a voice channel, mostly by passing requests to
 * _rtpRtcpModule and turning refusals into a last-error code plus -1. Observer registration is
 * kept here under _callbackCritSect, and packet dumps are switched per direction. SetLocalSSRC and
 * SetRTPKeepaliveStatus are refused while the channel is sending, whereas application-defined RTCP
 * packets and extra RTP packets need it to be sending. InsertExtraRTPPacket and MarkExtraPacket
 * work as a pair: the first leaves the wanted payload type and marker in member fields, the second
 * applies them when the packet comes back through SendPacket.
 */
#include <cstring>
#include <thread>
#include <vector>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/audio_processing/main/source/LevelEstimator.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/RtpDump.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"

namespace tessaromedia::voe {

namespace {

// Callers pass the direction as a plain int, so these two values are part of the calling
// convention: 0 selects _rtpDumpIn and 1 selects _rtpDumpOut. The three dump methods reject other
// values before touching a dump.
constexpr int kDumpReceived = 0;
constexpr int kDumpSent = 1;

}  // namespace

// Keeps the address of the observer and takes no ownership, so the object has to stay alive until
// DeRegisterRTPObserver() has returned. A second registration fails with -1 and leaves the first
// observer in place; to swap observers, deregister first.
int32_t Channel::RegisterRTPObserver(RTPObserver& observer) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterRTPObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtpObserverPtr != nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterRTPObserver() observer already enabled");
    return -1;
  }
  // Pointer and flag change together under the lock, so whoever holds _callbackCritSect finds the
  // flag true exactly when a pointer is set.
  _rtpObserverPtr = &observer;
  _rtpObserver = true;
  return 0;
}

// Calling this with no observer registered is recorded as a warning but still returns 0, so
// cleanup code may call it twice. Registering twice, by contrast, is an error.
int32_t Channel::DeRegisterRTPObserver() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterRTPObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtpObserverPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterRTPObserver() observer already disabled");
    return 0;
  }
  _rtpObserver = false;
  _rtpObserverPtr = nullptr;
  return 0;
}

// Follows the same rules as the RTP observer but with its own pointer and flag, so either kind can
// be registered without the other. The channel keeps a reference only and does not own the
// observer.
int32_t Channel::RegisterRTCPObserver(RTCPObserver& observer) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterRTCPObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtcpObserverPtr != nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterRTCPObserver() observer already enabled");
    return -1;
  }
  _rtcpObserverPtr = &observer;
  _rtcpObserver = true;
  return 0;
}

// Clears the RTCP pair under the lock and leaves the RTP observer alone. With nothing registered
// it returns 0 after recording a warning.
int32_t Channel::DeRegisterRTCPObserver() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterRTCPObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtcpObserverPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterRTCPObserver() observer already disabled");
    return 0;
  }
  _rtcpObserver = false;
  _rtcpObserverPtr = nullptr;
  return 0;
}

int32_t Channel::SetLocalSSRC(uint32_t ssrc) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetLocalSSRC()");
  // The identifier may only change between sending periods, because receivers tell RTP streams
  // apart by SSRC and would take a change in the middle for a new source.
  if (_sending) {
    _engineStatisticsPtr->SetLastError(kVeAlreadySending, kLevelError,
                                       "SetLocalSSRC() already sending");
    return -1;
  }
  if (_rtpRtcpModule->SetSSRC(ssrc) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetLocalSSRC() failed to set SSRC");
    return -1;
  }
  return 0;
}

int32_t Channel::GetLocalSSRC(uint32_t& ssrc) {
  // Read from the module on each call rather than cached in the channel, so the result follows
  // changes made through SetLocalSSRC().
  ssrc = _rtpRtcpModule->SSRC();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetLocalSSRC() => ssrc=%lu",
             static_cast<unsigned long>(ssrc));
  return 0;
}

int32_t Channel::GetRemoteSSRC(uint32_t& ssrc) {
  // Taken from the module at the time of the call. The statistics code below treats a remote SSRC
  // of 0 as a sign that no RTP packet has arrived yet.
  ssrc = _rtpRtcpModule->RemoteSSRC();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRemoteSSRC() => ssrc=%lu",
             static_cast<unsigned long>(ssrc));
  return 0;
}

// Prepares the level estimator first and then tells the RTP module, using ID, whether to carry the
// level. The return value reflects the module's answer alone, or -1 if the estimator could not be
// created.
int32_t Channel::SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) {
  // The estimator is made once and kept: the capture thread reads it once it sees the flag.
  if (_rtpAudioProc == nullptr) {
    _rtpAudioProc.reset(AudioProcessing::Create(VoEModuleId(static_cast<int32_t>(_instanceId),
                                                            _channelId)));
    if (_rtpAudioProc == nullptr) {
      _engineStatisticsPtr->SetLastError(kVeNoMemory, kLevelCritical,
                                         "Failed to create AudioProcessing");
      return -1;
    }
  }
  // A failure here is recorded as a warning and does not stop the call, so the flag and the module
  // are still updated. Disabling also passes through here and keeps the AudioProcessing object for
  // later use.
  if (_rtpAudioProc->level_estimator()->Enable(enable) != 0) {
    _engineStatisticsPtr->SetLastError(kVeApmError, kLevelWarning,
                                       "Failed to enable AudioProcessing::level_estimator()");
  }
  // Set after the estimator exists, since PrepareEncodeAndSend() and SendData() test this flag
  // before they use _rtpAudioProc.
  _includeAudioLevelIndication = enable;
  return _rtpRtcpModule->SetRTPAudioLevelIndicationStatus(enable, ID) == 0 ? 0 : -1;
}

int32_t Channel::GetRTPAudioLevelIndicationStatus(bool& enabled, uint8_t& ID) {
  const int32_t result = _rtpRtcpModule->GetRTPAudioLevelIndicationStatus(enabled, ID);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetRTPAudioLevelIndicationStatus() => enabled=%d, ID=%u", enabled, ID);
  return result;
}

// Fills the caller's array with the contributing sources and returns how many there are. With 3
// sources, entries 0 to 2 are written and the rest keep whatever the caller had in them, so read
// no further than the returned count.
int32_t Channel::GetRemoteCSRCs(unsigned int arrCSRC[15]) {
  if (arrCSRC == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "GetRemoteCSRCs() invalid array argument");
    return -1;
  }
  uint32_t csrcs[kRtpCsrcSize] = {};
  const int32_t count = _rtpRtcpModule->RemoteCSRCs(csrcs);
  // A negative result from the module ends up here as well, so the caller sees 0 for both an empty
  // list and a failed query. The array is not written in either case.
  if (count < 1) {
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRemoteCSRCs() => list is empty!");
    return 0;
  }
  // The second bound keeps the loop inside the local array should the module report more entries
  // than kRtpCsrcSize.
  for (int32_t i = 0; i < count && i < kRtpCsrcSize; ++i) {
    arrCSRC[i] = csrcs[i];
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRemoteCSRCs() => arrCSRC[%d]=%lu", i,
               static_cast<unsigned long>(csrcs[i]));
  }
  return count;
}

// Maps the on/off switch to a module mode: enabling selects kRtcpNonCompound and disabling selects
// kRtcpOff. A caller who needs another mode cannot get it through this method.
int32_t Channel::SetRTCPStatus(bool enable) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRTCPStatus()");
  if (_rtpRtcpModule->SetRTCPStatus(enable ? kRtcpNonCompound : kRtcpOff) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetRTCPStatus() failed to set RTCP status");
    return -1;
  }
  return 0;
}

int32_t Channel::GetRTCPStatus(bool& enabled) {
  // Anything other than kRtcpOff counts as enabled, so this also gives true for a mode that
  // SetRTCPStatus() does not choose itself.
  enabled = _rtpRtcpModule->RTCP() != kRtcpOff;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRTCPStatus() => enabled=%d", enabled);
  return 0;
}

int32_t Channel::SetRTCP_CNAME(const char* cName) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRTCP_CNAME()");
  // The null test comes first and short-circuits, so the module is not called without a name. Both
  // failures are reported under the same error code.
  if (cName == nullptr || _rtpRtcpModule->SetCNAME(cName) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetRTCP_CNAME() failed to set RTCP CNAME");
    return -1;
  }
  return 0;
}

// The module writes into the caller's buffer directly, so the buffer needs the full 256 bytes
// given in the signature. A null buffer is reported with the module error code, unlike in
// GetRemoteRTCP_CNAME(), which uses kVeInvalidArgument.
int32_t Channel::GetRTCP_CNAME(char cName[256]) {
  if (cName == nullptr || _rtpRtcpModule->CNAME(cName) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "GetRTCP_CNAME() failed to retrieve RTCP CNAME");
    return -1;
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRTCP_CNAME() => cName=%s", cName);
  return 0;
}

int32_t Channel::GetRemoteRTCP_CNAME(char cName[256]) {
  if (cName == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "GetRemoteRTCP_CNAME() invalid CNAME input buffer");
    return -1;
  }
  // The name is fetched into a zeroed local array first, so a failed lookup leaves the caller's
  // buffer untouched.
  char name[kRtcpCnameSize] = {};
  if (_rtpRtcpModule->RemoteCNAME(_rtpRtcpModule->RemoteSSRC(), name) != 0) {
    _engineStatisticsPtr->SetLastError(kVeCannotRetrieveCName, kLevelError,
                                       "GetRemoteRTCP_CNAME() failed to retrieve remote RTCP CNAME");
    return -1;
  }
  // Copies the whole array and not just the string, so the caller's buffer must have room for
  // kRtcpCnameSize bytes however short the name is.
  std::memcpy(cName, name, sizeof(name));
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRemoteRTCP_CNAME() => cName=%s", cName);
  return 0;
}

// Collects sender information first and report-block values second. The pointers jitter and
// fractionLost are optional: pass null for what is not wanted, and if both are null no report
// block is needed for success.
int32_t Channel::GetRemoteRTCPData(unsigned int& NTPHigh, unsigned int& NTPLow,
                                   unsigned int& timestamp, unsigned int& playoutTimestamp,
                                   unsigned int* jitter, unsigned short* fractionLost) {
  RTCPSenderInfo senderInfo;
  if (_rtpRtcpModule->RemoteRTCPStat(&senderInfo) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeRtpRtcpModuleError, kLevelError,
        "GetRemoteRTCPData() failed to retrieve sender info for remote side");
    return -1;
  }
  // These outputs are written before the report blocks are looked at. If the call later returns -1
  // for want of a report block, they already hold new values, while jitter and fractionLost are
  // still untouched.
  NTPHigh = senderInfo.NTPseconds;
  NTPLow = senderInfo.NTPfraction;
  timestamp = senderInfo.RTPtimeStamp;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetRemoteRTCPData() => NTPHigh=%lu, NTPLow=%lu, timestamp=%lu",
             static_cast<unsigned long>(NTPHigh), static_cast<unsigned long>(NTPLow),
             static_cast<unsigned long>(timestamp));
  // This value comes from the channel's own _playoutTimeStampRTCP and not from the sender
  // information, so it describes local playout rather than the remote side.
  playoutTimestamp = _playoutTimeStampRTCP;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetRemoteRTCPData() => playoutTimestamp=%lu",
             static_cast<unsigned long>(playoutTimestamp));
  if (jitter == nullptr && fractionLost == nullptr) return 0;
  std::vector<RTCPReportBlock> blocks;
  // An empty list is handled like a failed query, which also guarantees that front() below has an
  // element to return. This path leaves a trace but sets no last error.
  if (_rtpRtcpModule->RemoteRTCPStat(&blocks) != 0 || blocks.empty()) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "GetRemoteRTCPData() failed to measure statistics due to lack of received RTP "
               "and/or RTCP packets");
    return -1;
  }
  const uint32_t remoteSSRC = _rtpRtcpModule->RemoteSSRC();
  // Starts from the first block as a fallback and switches to the one whose remoteSSRC matches the
  // current remote source. If none matches, the caller still gets figures, but those of the first
  // block.
  const RTCPReportBlock* block = &blocks.front();
  for (const RTCPReportBlock& candidate : blocks) {
    if (candidate.remoteSSRC == remoteSSRC) {
      block = &candidate;
      break;
    }
  }
  // Jitter and loss are handed over just as the block holds them, without conversion to
  // milliseconds or percent.
  if (jitter != nullptr) {
    *jitter = block->jitter;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetRemoteRTCPData() => jitter = %lu",
               static_cast<unsigned long>(*jitter));
  }
  if (fractionLost != nullptr) {
    *fractionLost = block->fractionLost;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
               "GetRemoteRTCPData() => fractionLost = %lu",
               static_cast<unsigned long>(*fractionLost));
  }
  return 0;
}

// Reports jitter in milliseconds, converted with the current playout frequency, together with the
// channel's count of discarded packets. It returns 0 even if the module query fails; the failure
// shows only as a last-error warning.
int32_t Channel::GetRTPStatistics(unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                                  unsigned int& discardedPackets) {
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedMax = 0;
  uint32_t jitter = 0;
  uint32_t maxJitter = 0;
  // The locals start at zero, so a query that fails without writing them still leads to defined
  // results further down.
  if (_rtpRtcpModule->StatisticsRTP(&fractionLost, &cumulativeLost, &extendedMax, &jitter,
                                    &maxJitter) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeCannotRetrieveRtpStat, kLevelWarning,
        "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module");
  }
  const int32_t frequencyHz = _audioCodingModule->PlayoutFrequency();
  // Without a positive playout frequency there is no way to convert, and both jitter outputs keep
  // the caller's previous values. Callers should therefore initialise them.
  if (frequencyHz > 0) {
    // Jitter is counted in samples, so it is divided by samples per millisecond. At 16000 Hz that
    // is 16, and a jitter of 330 becomes 330 / 16 = 20 ms, with the remainder dropped. A frequency
    // below 1000 Hz would give a divisor of 0, hence the test on the next two lines.
    const uint32_t samplesPerMs = static_cast<uint32_t>(frequencyHz / 1000);
    averageJitterMs = samplesPerMs == 0 ? 0 : jitter / samplesPerMs;
    maxJitterMs = samplesPerMs == 0 ? 0 : maxJitter / samplesPerMs;
  }
  discardedPackets = _numberOfDiscardedPackets;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "GetRTPStatistics() => averageJitterMs = %lu, maxJitterMs = %lu, discardedPackets = "
             "%lu)",
             static_cast<unsigned long>(averageJitterMs), static_cast<unsigned long>(maxJitterMs),
             static_cast<unsigned long>(discardedPackets));
  return 0;
}

// Gathers loss, jitter, round-trip time and traffic counters from three separate module queries. A
// failure in one does not stop the others, and the method returns 0 in the end, so zeros in stats
// can mean either nothing measured or not available.
int32_t Channel::GetRTPStatistics(CallStatistics& stats) {
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedMax = 0;
  uint32_t jitter = 0;
  if (_rtpRtcpModule->StatisticsRTP(&fractionLost, &cumulativeLost, &extendedMax, &jitter) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeCannotRetrieveRtpStat, kLevelWarning,
        "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module");
  }
  stats.fractionLost = fractionLost;
  stats.cumulativeLost = cumulativeLost;
  stats.extendedMax = extendedMax;
  // Unlike the other overload, this one leaves the jitter in samples; the caller must divide by
  // the sample rate to get a time.
  stats.jitterSamples = jitter;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "GetRTPStatistics() => fractionLost=%lu, cumulativeLost=%lu, extendedMax=%lu, "
             "jitterSamples=%li)",
             static_cast<unsigned long>(stats.fractionLost),
             static_cast<unsigned long>(stats.cumulativeLost),
             static_cast<unsigned long>(stats.extendedMax), static_cast<long>(stats.jitterSamples));

  // Zero stands for an unknown round-trip time. It is set up front because three of the four paths
  // below leave it unchanged: RTCP off, no remote source yet, and a failed query.
  stats.rttMs = 0;
  if (_rtpRtcpModule->RTCP() == kRtcpOff) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "GetRTPStatistics() RTCP is disabled => valid RTT measurements cannot be retrieved");
  } else if (const uint32_t remoteSSRC = _rtpRtcpModule->RemoteSSRC(); remoteSSRC == 0) {
    Trace::Add(kLevelDebug, kModuleVoice, TraceId(),
               "GetRTPStatistics() failed to measure RTT since no RTP packets have been received "
               "yet");
  } else {
    uint16_t rtt = 0;
    uint16_t avgRtt = 0;
    uint16_t minRtt = 0;
    uint16_t maxRtt = 0;
    if (_rtpRtcpModule->RTT(remoteSSRC, &rtt, &avgRtt, &minRtt, &maxRtt) != 0) {
      Trace::Add(kLevelDebug, kModuleVoice, TraceId(),
                 "GetRTPStatistics() failed to retrieve RTT from the RTP/RTCP module");
    } else {
      // Just the first of the four figures is passed on. The average, minimum and maximum are
      // fetched because the call takes them, and are then dropped.
      stats.rttMs = rtt;
    }
  }
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "GetRTPStatistics() => rttMs=%d", stats.rttMs);

  uint32_t bytesSent = 0;
  uint32_t packetsSent = 0;
  uint32_t bytesReceived = 0;
  uint32_t packetsReceived = 0;
  // Failure is only traced. The counters are still copied from the locals, which start at zero, so
  // stats never keeps old numbers from the caller.
  if (_rtpRtcpModule->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived,
                                      &packetsReceived) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "GetRTPStatistics() failed to retrieve RTP datacounters => output will not be "
               "complete");
  }
  stats.bytesSent = bytesSent;
  stats.packetsSent = packetsSent;
  stats.bytesReceived = bytesReceived;
  stats.packetsReceived = packetsReceived;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "GetRTPStatistics() => bytesSent=%d, packetsSent=%d, bytesReceived=%d, "
             "packetsReceived=%d)",
             stats.bytesSent, stats.packetsSent, stats.bytesReceived, stats.packetsReceived);
  return 0;
}

// Checks its conditions in a fixed order, and the last error names the first that fails: sending,
// data present, length, then RTCP enabled. The module is reached only when all four hold.
int32_t Channel::SendApplicationDefinedRTCPPacket(uint8_t subType, uint32_t name,
                                                  const char* data, uint16_t dataLengthInBytes) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SendApplicationDefinedRTCPPacket()");
  if (!_sending) {
    _engineStatisticsPtr->SetLastError(kVeNotSending, kLevelError,
                                       "SendApplicationDefinedRTCPPacket() not sending");
    return -1;
  }
  // A null pointer is refused even if the length is 0, so a packet without data still needs a
  // valid pointer.
  if (data == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "SendApplicationDefinedRTCPPacket() invalid data value");
    return -1;
  }
  // RTCP measures packets in 32-bit words, so the data has to fill whole words. A length of 8
  // passes, 6 is refused, and 0 passes because 0 % 4 is 0. The caller has to do the padding.
  if (dataLengthInBytes % 4 != 0) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "SendApplicationDefinedRTCPPacket() invalid length value");
    return -1;
  }
  if (_rtpRtcpModule->RTCP() == kRtcpOff) {
    _engineStatisticsPtr->SetLastError(kVeRtcpError, kLevelError,
                                       "SendApplicationDefinedRTCPPacket() RTCP is disabled");
    return -1;
  }
  if (_rtpRtcpModule->SetRTCPApplicationSpecificData(
          subType, name, reinterpret_cast<const uint8_t*>(data), dataLengthInBytes) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSendError, kLevelError,
                                       "SendApplicationDefinedRTCPPacket() failed to send RTCP "
                                       "packet");
    return -1;
  }
  return 0;
}

// Takes the interval in seconds and gives it to the module in milliseconds as a 16-bit number, so
// 65 seconds (65000 ms) is the longest that fits. A request for 66 seconds gives 66000, which is
// above 65535 and is passed as 0; a plain cast would have turned it into 464 ms. It can only be
// changed while the channel is not sending.
int32_t Channel::SetRTPKeepaliveStatus(bool enable, uint8_t unknownPayloadType,
                                       int deltaTransmitTimeSeconds) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRTPKeepaliveStatus()");
  if (_sending) {
    _engineStatisticsPtr->SetLastError(kVeAlreadySending, kLevelError,
                                       "SetRTPKeepaliveStatus() already sending");
    return -1;
  }
  // Out-of-range intervals become one the module refuses rather than wrapping into range.
  const int64_t intervalMs = static_cast<int64_t>(deltaTransmitTimeSeconds) * 1000;
  const uint16_t deltaMs =
      intervalMs < 0 || intervalMs > 65535 ? 0 : static_cast<uint16_t>(intervalMs);
  if (_rtpRtcpModule->SetRTPKeepaliveStatus(enable, static_cast<int8_t>(unknownPayloadType),
                                            deltaMs) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetRTPKeepaliveStatus() failed to set RTP keepalive status");
    return -1;
  }
  return 0;
}

int32_t Channel::GetRTPKeepaliveStatus(bool& enabled, uint8_t& unknownPayloadType,
                                       int& deltaTransmitTimeSeconds) {
  // Locals with the module's own types receive the result, and the caller's variables are assigned
  // after success, so a failed query leaves them unchanged.
  bool on = false;
  int8_t payloadType = 0;
  uint16_t deltaMs = 0;
  if (_rtpRtcpModule->RTPKeepaliveStatus(&on, &payloadType, &deltaMs) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeRtpRtcpModuleError, kLevelError,
        "GetRTPKeepaliveStatus() failed to retrieve RTP keepalive status");
    return -1;
  }
  enabled = on;
  unknownPayloadType = static_cast<uint8_t>(payloadType);
  // Whole seconds only: 15000 ms gives 15, and a module value of 1500 ms would read as 1.
  deltaTransmitTimeSeconds = deltaMs / 1000;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetRTPKeepaliveStatus() => enabled=%d, unknownPayloadType=%u, "
             "deltaTransmitTimeSeconds=%d",
             enabled, unknownPayloadType, deltaTransmitTimeSeconds);
  return 0;
}

// Starts writing packets of one direction to a file. The other direction has its own dump and is
// not affected.
int32_t Channel::StartRTPDump(const char* fileNameUTF8, int direction) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StartRTPDump()");
  if (direction != kDumpReceived && direction != kDumpSent) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "StartRTPDump() invalid RTP direction");
    return -1;
  }
  RtpDump* dump = direction == kDumpReceived ? _rtpDumpIn : _rtpDumpOut;
  // A running dump in this direction is stopped before the new name is examined. A call with a
  // null or unusable name therefore fails and also ends the dump that was active.
  if (dump->IsActive()) dump->Stop();
  if (fileNameUTF8 == nullptr || dump->Start(fileNameUTF8) != 0) {
    _engineStatisticsPtr->SetLastError(kVeBadFile, kLevelError,
                                       "StartRTPDump() failed to create file");
    return -1;
  }
  return 0;
}

int32_t Channel::StopRTPDump(int direction) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopRTPDump()");
  if (direction != kDumpReceived && direction != kDumpSent) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "StopRTPDump() invalid RTP direction");
    return -1;
  }
  RtpDump* dump = direction == kDumpReceived ? _rtpDumpIn : _rtpDumpOut;
  // Stopping a dump that is not running counts as success, so callers need not ask
  // RTPDumpIsActive() first.
  return dump->IsActive() ? dump->Stop() : 0;
}

// Answers 1 or 0. An invalid direction sets the last error but also returns 0, not -1, so that the
// result can be used directly as a truth value.
int32_t Channel::RTPDumpIsActive(int direction) {
  if (direction != kDumpReceived && direction != kDumpSent) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "RTPDumpIsActive() invalid RTP direction");
    return 0;
  }
  const RtpDump* dump = direction == kDumpReceived ? _rtpDumpIn : _rtpDumpOut;
  return dump->IsActive() ? 1 : 0;
}

// Sends one additional packet with a payload type and marker chosen by the caller. The module is
// given the last used payload type and timestamp, and MarkExtraPacket() replaces the header byte
// on the way out, so the module does not need to know the requested type.
int32_t Channel::InsertExtraRTPPacket(uint8_t payloadType, bool markerBit,
                                      const char* payloadData, uint16_t payloadSize) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::InsertExtraRTPPacket()");
  // The payload type has 7 bits in the RTP header; the eighth bit of that byte is the marker.
  if (payloadType > 127) {
    _engineStatisticsPtr->SetLastError(kVeInvalidPlType, kLevelError,
                                       "InsertExtraRTPPacket() invalid payload type");
    return -1;
  }
  if (payloadData == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "InsertExtraRTPPacket() invalid payload data");
    return -1;
  }
  if (payloadSize > _rtpRtcpModule->MaxDataPayloadLength()) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "InsertExtraRTPPacket() invalid payload size");
    return -1;
  }
  if (!_sending) {
    _engineStatisticsPtr->SetLastError(kVeNotSending, kLevelError,
                                       "InsertExtraRTPPacket() not sending");
    return -1;
  }
  // The module sends on this thread before it returns; only this thread's packet is rewritten,
  // and the flag is cleared whether the module sent it or not.
  _extraPayloadType = payloadType;
  _extraMarkerBit = markerBit;
  // The values and the thread id are stored before the flag is raised, because MarkExtraPacket()
  // looks at the flag first and uses the rest once it is set.
  _extraPacketThread = std::this_thread::get_id();
  _insertExtraRTPPacket = true;
  // Reuses the timestamp recorded by the last successful SendData(), so the extra packet does not
  // advance the stream's clock.
  const int32_t sent = _rtpRtcpModule->SendOutgoingData(
      kAudioFrameSpeech, static_cast<int8_t>(_lastPayloadType.load()), _lastLocalTimeStamp,
      reinterpret_cast<const uint8_t*>(payloadData), payloadSize, nullptr);
  _insertExtraRTPPacket = false;
  // A default-constructed id represents no thread, so it cannot match a running one in
  // MarkExtraPacket().
  _extraPacketThread = std::thread::id();
  if (sent != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "InsertExtraRTPPacket() failed to send extra RTP packet");
    return -1;
  }
  return 0;
}

// Returns the packet to send: the original pointer when nothing is to be changed, otherwise a
// pointer into rewritten. The caller must keep that vector alive and unmodified for as long as it
// uses the result.
const uint8_t* Channel::MarkExtraPacket(const uint8_t* packet, int32_t length,
                                        std::vector<uint8_t>& rewritten) {
  // Byte 1 is the one to be changed, so a packet shorter than 2 bytes is passed through. The
  // thread comparison lets packets sent by other threads at the same moment through unchanged.
  if (!_insertExtraRTPPacket || length < 2 ||
      _extraPacketThread.load() != std::this_thread::get_id()) {
    return packet;
  }
  // Lowered at the first match, so a single call to InsertExtraRTPPacket() alters at most one
  // packet even if the module sends several.
  _insertExtraRTPPacket = false;
  rewritten.assign(packet, packet + length);
  // Builds the second RTP header byte, with the marker in the top bit and the type in the lower
  // seven. Type 13 with the marker set gives 0x80 + 0x0D = 0x8D, without it 0x0D.
  rewritten[1] = static_cast<uint8_t>((_extraMarkerBit ? 0x80 : 0) + _extraPayloadType);
  return rewritten.data();
}

}  // namespace tessaromedia::voe
