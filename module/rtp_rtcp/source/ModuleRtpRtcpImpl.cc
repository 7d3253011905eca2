/*
 * Joins four parts, an RTP sender and receiver and an RTCP sender and receiver, into one media
 * session and forwards calls to the part that holds the state. Incoming packets are split into
 * RTCP and RTP and handed to the matching receiver, while a periodic Process call drives sending,
 * timeouts, bitrates and reports. A module may act as the default module of others, in which case
 * frames, target rates and several settings go to those children instead of its own senders. Two
 * locks guard the child list and a third guards the module's own settings; the parts call back
 * into the module for data they lack.
 */
#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "module/interface/ParsedRtpHeader.h"
#include "module/interface/RTPVideoHeader.h"
#include "module/rtp_rtcp/source/RTCPReceiver.h"
#include "module/rtp_rtcp/source/RTCPSender.h"
#include "module/rtp_rtcp/source/RTCPUtility.h"
#include "module/rtp_rtcp/source/RTPReceiver.h"
#include "module/rtp_rtcp/source/RTPSender.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimator.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Process is meant to run this often; TimeUntilNextProcess counts down from it. It is signed
// because the remaining time can be negative.
constexpr int32_t kProcessIntervalMs = 5;
constexpr uint32_t kBitrateProcessIntervalMs = 10;
constexpr uint32_t kTimeoutProcessIntervalMs = 100;
constexpr uint32_t kRtcpAliveMs = 12000;
// Stands in for the round trip in ProcessRtcpReport when neither the report blocks nor the
// receiver give a value above 0.
constexpr uint16_t kDefaultRttMs = 200;
constexpr uint16_t kMinPacketLength = 8;
// Used by SendNackList in place of the computed wait while the average round trip is still 0,
// since the base wait alone would be only 5 ms.
constexpr uint16_t kNoRttNackWaitMs = 100;
constexpr uint16_t kNackWaitBaseMs = 5;
constexpr uint16_t kMinKeepaliveMs = 1000;
constexpr uint16_t kMaxKeepaliveMs = 60000;
// RTP clock rate used for all video payloads here. Registration and lookup both pass it, so a
// payload registered as video is looked up with the same frequency.
constexpr uint32_t kVideoFrequency = 90000;
// Header sizes in bytes that SetTransportOverhead adds up: one IP size, one transport size and the
// authentication bytes given by the caller.
constexpr uint16_t kIpv4Overhead = 20;
constexpr uint16_t kIpv6Overhead = 40;
constexpr uint16_t kUdpOverhead = 8;
constexpr uint16_t kTcpOverhead = 20;
// Upper bound from which MaxDataPayloadLength starts before it takes the smaller values of the
// children and of its own sender.
constexpr uint16_t kMaxDataPayload = kIpPacketSize - kDefaultPacketOverhead;

// Picks the configured clock, which stays owned by the caller, or creates a system clock held by
// ownedClock. The constructor calls this from its initializer list, so ownedClock_ has to be
// declared before clock_ in the class: members are built in declaration order, and the pointer
// must exist before it is filled.
RtpClock& ClockOf(const RtpRtcp::Configuration& configuration,
                  std::unique_ptr<RtpClock>& ownedClock) {
  if (configuration.clock != nullptr) return *configuration.clock;
  ownedClock.reset(ModuleRTPUtility::NewSystemClock());
  return *ownedClock;
}

// Audio codec records as the receiver and sender register them: a negative rate counts as 0.
uint32_t CodecRate(const CodecInst& codec) {
  // Without the test, a rate of -1 would turn into 4294967295 in the cast.
  return codec.rate < 0 ? 0 : static_cast<uint32_t>(codec.rate);
}

}  // namespace

// Returns a plain new object, so the caller owns it and has to delete it. A default module named
// in the configuration must outlive the module made here, because the destructor calls it.
RtpRtcp* RtpRtcp::CreateRtpRtcp(const Configuration& configuration) {
  return new ModuleRtpRtcpImpl(configuration);
}

// Builds the module in two stages: the initializers set up the clock, times and locks, then the
// body creates the parts and connects them. The three times start at the current time, so the
// timeout and bitrate work first falls due one full interval after construction. The parts receive
// *this while the constructor is still running, so they may store the reference but cannot yet
// rely on the parts created after them.
ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(const Configuration& configuration)
    : id_(configuration.id),
      audio_(configuration.audio),
      clock_(ClockOf(configuration, ownedClock_)),
      lastProcessTime_(clock_.TimeInMilliseconds()),
      lastBitrateProcessTime_(clock_.TimeInMilliseconds()),
      lastPacketTimeoutProcessTime_(clock_.TimeInMilliseconds()),
      criticalSectionModuleState_(CriticalSectionWrapper::CreateCriticalSection()),
      defaultModule_(configuration.defaultModule),
      remoteBitrate_(configuration.remoteBitrateEstimator),
      criticalSectionModulePtrs_(CriticalSectionWrapper::CreateCriticalSection()),
      criticalSectionModulePtrsFeedback_(CriticalSectionWrapper::CreateCriticalSection()) {
  // A non-zero seed gives the RTCP sender a different value from the RTP sender, so the two do not
  // draw the same random numbers: 7 becomes 7 and 8. Zero stays zero for both.
  const uint64_t seed = configuration.randomSeed;
  rtpSender_ = std::make_unique<RTPSender>(id_, audio_, clock_, seed);
  rtpReceiver_ = std::make_unique<RTPReceiver>(id_, audio_, clock_, remoteBitrate_, *this);
  rtcpSender_ = std::make_unique<RTCPSender>(id_, audio_, clock_, *this, seed != 0 ? seed + 1 : 0);
  rtcpReceiver_ = std::make_unique<RTCPReceiver>(id_, clock_, *this);
  sendVideoCodec_.codecType = kVideoCodecUnknown;

  // Registering comes after the parts exist, because the default module may reach into a child's
  // rtpSender_ from another thread as soon as the child is in its list.
  if (defaultModule_ != nullptr) defaultModule_->RegisterChildModule(this);
  rtpReceiver_->SetDataCallback(configuration.incomingData);
  rtpReceiver_->SetFeedbackCallback(configuration.incomingMessages);
  rtcpReceiver_->RegisterRtcpObservers(configuration.intraFrameCallback,
                                       configuration.bandwidthCallback, configuration.rtcpFeedback);
  (void)rtpSender_->SetAudioFeedback(configuration.audioMessages);
  rtpReceiver_->SetAudioFeedback(configuration.audioMessages);
  rtpSender_->SetTransport(configuration.outgoingTransport);
  rtcpSender_->RegisterSendTransport(configuration.outgoingTransport);
  // The RTP sender is the source of the SSRC. Copying it here makes RTCP packets name the same
  // stream as the RTP packets.
  rtcpSender_->SetSSRC(rtpSender_->SSRC());
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id_, "%s created", "ModuleRtpRtcpImpl");
}

// Leaves the default module first and then destroys the parts, in the reverse of the order in
// which they were created.
ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl() {
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id_, "%s deleted", "~ModuleRtpRtcpImpl");
  // Children are deleted before their default module.
  assert(childModules_.empty() && "_childModules.empty()");
  // This takes both list locks of the default module, so it waits for any loop over the children
  // that is still running there. Once it returns, the default module no longer reaches this
  // object, and the parts can go.
  if (defaultModule_ != nullptr) defaultModule_->DeRegisterChildModule(this);
  // The parts go before the clock they read.
  rtcpReceiver_.reset();
  rtcpSender_.reset();
  rtpReceiver_.reset();
  rtpSender_.reset();
}

// Reads an atomic flag instead of the list, so Process and SendOutgoingData can choose their path
// without a lock. The answer may be out of date a moment later, so code that then uses the list
// still has to lock and check it.
bool ModuleRtpRtcpImpl::HaveChildModules() const { return haveChildModules_.load(); }

// Adds a child under both list locks. Readers hold just one of the two, so a writer needs both to
// keep every reader out. The order is criticalSectionModulePtrs_ first and the feedback lock
// second; DeRegisterChildModule uses the same order, which keeps the two from deadlocking.
void ModuleRtpRtcpImpl::RegisterChildModule(ModuleRtpRtcpImpl* module) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RegisterChildModule(module:0x%p)",
             static_cast<void*>(module));
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  CriticalSectionScoped doubleLock(criticalSectionModulePtrsFeedback_.get());
  // The position in this list matters: with simulcast, the child at index 0 carries stream 0, and
  // so on. Children must therefore register in stream order. The list does not own them.
  childModules_.push_back(module);
  haveChildModules_.store(true);
}

// Removes the first entry that matches the pointer; an unknown module leaves the list as it was.
// Locks are taken in the same order as in RegisterChildModule.
void ModuleRtpRtcpImpl::DeRegisterChildModule(ModuleRtpRtcpImpl* module) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "DeRegisterChildModule(module:0x%p)",
             static_cast<void*>(module));
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  CriticalSectionScoped doubleLock(criticalSectionModulePtrsFeedback_.get());
  auto it = std::find(childModules_.begin(), childModules_.end(), module);
  // Erasing moves later children down by one, so after child 0 of three leaves, the former child 1
  // answers to simulcast index 0.
  if (it != childModules_.end()) childModules_.erase(it);
  // Set from the list while the locks are still held, so the flag and the list change together as
  // far as other writers can tell.
  haveChildModules_.store(!childModules_.empty());
}

// ---- Periodic work ----

int32_t ModuleRtpRtcpImpl::TimeUntilNextProcess() {
  const uint32_t now = clock_.TimeInMilliseconds();
  return kProcessIntervalMs - static_cast<int32_t>(now - lastProcessTime_.load());
}

// Runs the periodic work. Packets waiting to be sent are handled on every call, while timeouts and
// bitrates have their own longer intervals of 100 and 10 ms. The same time value is used for the
// interval tests, so one pass sees one moment.
int32_t ModuleRtpRtcpImpl::Process() {
  const uint32_t now = clock_.TimeInMilliseconds();
  lastProcessTime_.store(now);
  rtpSender_->ProcessSendToNetwork();
  // The difference is compared as signed, so a wrapped clock still gives a short interval. Storing
  // now, rather than adding the interval, means that a late call is not followed by a burst of
  // catch-up runs.
  if (static_cast<int32_t>(now - lastPacketTimeoutProcessTime_) >=
      static_cast<int32_t>(kTimeoutProcessIntervalMs)) {
    rtpReceiver_->CheckPacketTimeout();
    rtcpReceiver_->PacketTimeout();
    lastPacketTimeoutProcessTime_ = now;
  }
  if (static_cast<int32_t>(now - lastBitrateProcessTime_) >=
      static_cast<int32_t>(kBitrateProcessIntervalMs)) {
    rtpSender_->ProcessBitrate(now);
    rtpReceiver_->ProcessBitrate(now);
    lastBitrateProcessTime_ = now;
  }
  ProcessDeadOrAliveTimer(now);
  // A module with children sends no periodic report of its own. Each child gets its reports from
  // its own Process call, so the children have to be processed too.
  if (!HaveChildModules() && rtcpSender_->TimeToSendRTCPReport(false, now)) ProcessRtcpReport(now);
  if (rtpSender_->RTPKeepalive() && rtpSender_->KeepaliveDue()) {
    rtpSender_->SendKeepalivePacket();
  }
  // TMMBR limits are worked out again only when the receiver's timers report a change, such as
  // information that ran out.
  if (rtcpReceiver_->UpdateRTCPReceiveInformationTimers(now)) rtcpReceiver_->UpdateTMMBR();
  return 0;
}

// Chooses a round trip time, refreshes the receive bandwidth estimate with it and then sends the
// report. A sender takes the largest round trip among the report blocks: 80, 0 and 140 ms give
// 140. A module that only receives asks the RTCP receiver for its own value. If the result is 0,
// 200 ms is used.
void ModuleRtpRtcpImpl::ProcessRtcpReport(uint32_t now) {
  uint16_t maxRTT = 0;
  if (rtcpSender_->Sending()) {
    std::vector<RTCPReportBlock> receiveBlocks;
    rtcpReceiver_->StatisticsReceived(&receiveBlocks);
    for (const RTCPReportBlock& block : receiveBlocks) {
      // Set back to 0 for each block, so a block without a round trip adds nothing instead of
      // repeating the value of the one before.
      uint16_t rtt = 0;
      rtcpReceiver_->RTT(block.remoteSSRC, &rtt, nullptr, nullptr, nullptr);
      maxRTT = std::max(maxRTT, rtt);
    }
  } else {
    maxRTT = rtcpReceiver_->RTT();
  }
  if (maxRTT == 0) maxRTT = kDefaultRttMs;  // no estimate yet
  if (remoteBitrate_ != nullptr) {
    const uint32_t remoteSSRC = rtpReceiver_->RemoteSSRC();
    // The round trip goes in before the stream estimate is updated, and the estimate is read only
    // after that, so the target bitrate rests on the newest values.
    remoteBitrate_->SetRoundTripTime(maxRTT);
    remoteBitrate_->UpdateStreamEstimate(remoteSSRC, now);
    uint32_t targetBitrate = 0;
    // The target is handed over before SendRTCP below, so the report sent in this pass can already
    // carry it. With TMMBR off, or with no estimate for this SSRC, the RTCP sender keeps its
    // earlier target.
    if (TMMBR() && remoteBitrate_->LatestEstimate(remoteSSRC, &targetBitrate)) {
      rtcpSender_->SetTargetBitrate(targetBitrate);
    }
  }
  rtcpSender_->SendRTCP(kRtcpFlagReport);
}

// Reports at a fixed period whether the remote side still seems to be there. The timer advances by
// the period and not to the current time, so late calls cause no drift. With a period of 2000 and
// the last timer at 10000, nothing happens at 12000; at 12001 one report is made and the timer
// becomes 12000.
void ModuleRtpRtcpImpl::ProcessDeadOrAliveTimer(uint32_t now) {
  if (!deadOrAliveActive_.load()) return;  // the common case, without the lock
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    // Checked again under the lock, because the setting may have been switched off between the
    // first test and this point. The period and the last timer are read under the same lock.
    if (!deadOrAliveActive_) return;
    if (static_cast<int32_t>(now - (deadOrAliveLastTimer_ + deadOrAliveTimeoutMS_)) <= 0) return;
    // One report per Process call until the periods have caught up.
    deadOrAliveLastTimer_ += deadOrAliveTimeoutMS_;
  }
  uint32_t lastRtcp = 0;
  // RTCP counts as alive only if something was received, and less than 12000 ms ago. LastReceived
  // is tested first, so lastRtcp is not used when there is no reception time. This part runs with
  // the state lock released, because the receiver is another component.
  const bool RTCPalive = rtcpReceiver_->LastReceived(&lastRtcp) &&
                         static_cast<int32_t>(now - lastRtcp) < static_cast<int32_t>(kRtcpAliveMs);
  rtpReceiver_->ReportDeadOrAlive(RTCPalive, now);
}

// ---- Receive side ----

int32_t ModuleRtpRtcpImpl::SetPacketTimeout(uint32_t RTPtimeoutMS, uint32_t RTCPtimeoutMS) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetPacketTimeout(%u,%u)", RTPtimeoutMS,
             RTCPtimeoutMS);
  if (rtpReceiver_->SetPacketTimeout(RTPtimeoutMS) != 0) return -1;
  return rtcpReceiver_->SetPacketTimeout(RTCPtimeoutMS);
}

// Starts or stops the report made by ProcessDeadOrAliveTimer. The period arrives in whole seconds
// and is stored in milliseconds, so at most 255 seconds become 255000. Each accepted call restarts
// the period from the current time.
int32_t ModuleRtpRtcpImpl::SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds) {
  if (enable) {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetPeriodicDeadOrAliveStatus(enable, %d)",
               sampleTimeSeconds);
  } else {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetPeriodicDeadOrAliveStatus(disable)");
  }
  if (sampleTimeSeconds == 0) return -1;
  CriticalSectionScoped lock(criticalSectionModuleState_.get());
  deadOrAliveActive_ = enable;
  deadOrAliveTimeoutMS_ = sampleTimeSeconds * 1000u;
  deadOrAliveLastTimer_ = clock_.TimeInMilliseconds();
  return 0;
}

int32_t ModuleRtpRtcpImpl::PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "PeriodicDeadOrAliveStatus()");
  CriticalSectionScoped lock(criticalSectionModuleState_.get());
  enable = deadOrAliveActive_;
  // The division is exact, because the setter stores only multiples of 1000.
  sampleTimeSeconds = static_cast<uint8_t>(deadOrAliveTimeoutMS_ / 1000);
  return 0;
}

// Registers an audio payload type for reception. The rate goes through CodecRate, as it does in
// ReceivePayloadType, so that a later lookup of the same codec compares equal values.
int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const CodecInst& voiceCodec) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RegisterReceivePayload(voiceCodec)");
  return rtpReceiver_->RegisterReceivePayload(
      voiceCodec.plname, static_cast<int8_t>(voiceCodec.pltype),
      static_cast<uint32_t>(voiceCodec.plfreq), static_cast<uint8_t>(voiceCodec.channels),
      CodecRate(voiceCodec));
}

// Video has no channel count, so 0 is passed, and the maximum bitrate takes the place of the audio
// rate. ReceivePayloadType for video passes the same combination and has to stay in step with
// this.
int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const VideoCodec& videoCodec) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RegisterReceivePayload(videoCodec)");
  return rtpReceiver_->RegisterReceivePayload(videoCodec.plName,
                                              static_cast<int8_t>(videoCodec.plType),
                                              kVideoFrequency, 0, videoCodec.maxBitrate);
}

int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const CodecInst& voiceCodec, int8_t* plType) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ReceivePayloadType(voiceCodec)");
  return rtpReceiver_->ReceivePayloadType(
      voiceCodec.plname, static_cast<uint32_t>(voiceCodec.plfreq),
      static_cast<uint8_t>(voiceCodec.channels), CodecRate(voiceCodec), plType);
}

int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const VideoCodec& videoCodec, int8_t* plType) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ReceivePayloadType(videoCodec)");
  return rtpReceiver_->ReceivePayloadType(videoCodec.plName, kVideoFrequency, 0,
                                          videoCodec.maxBitrate, plType);
}

int32_t ModuleRtpRtcpImpl::DeRegisterReceivePayload(int8_t payloadType) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "DeRegisterReceivePayload(%d)", payloadType);
  return rtpReceiver_->DeRegisterReceivePayload(payloadType);
}

int32_t ModuleRtpRtcpImpl::RegisterReceiveRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  return rtpReceiver_->RegisterHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterReceiveRtpHeaderExtension(RTPExtensionType type) {
  return rtpReceiver_->DeregisterHeaderExtension(type);
}

uint32_t ModuleRtpRtcpImpl::RemoteTimestamp() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteTimestamp()");
  return rtpReceiver_->LastReceivedTimestamp();
}

int32_t ModuleRtpRtcpImpl::EstimatedRemoteTimeStamp(uint32_t& timestamp) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "EstimatedRemoteTimeStamp()");
  return rtpReceiver_->EstimatedRemoteTimeStamp(timestamp);
}

uint32_t ModuleRtpRtcpImpl::RemoteSSRC() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteSSRC()");
  return rtpReceiver_->RemoteSSRC();
}

int32_t ModuleRtpRtcpImpl::RemoteCSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteCSRCs()");
  return rtpReceiver_->CSRCs(arrOfCSRC);
}

int32_t ModuleRtpRtcpImpl::SSRCFilter(uint32_t& allowedSSRC) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SSRCFilter()");
  return rtpReceiver_->SSRCFilter(allowedSSRC);
}

int32_t ModuleRtpRtcpImpl::SetSSRCFilter(bool enable, uint32_t allowedSSRC) {
  if (enable) {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetSSRCFilter(enable, 0x%x)", allowedSSRC);
  } else {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetSSRCFilter(disable)");
  }
  return rtpReceiver_->SetSSRCFilter(enable, allowedSSRC);
}

int32_t ModuleRtpRtcpImpl::SetRTXReceiveStatus(bool enable, uint32_t SSRC) {
  rtpReceiver_->SetRetransmitStream(enable, SSRC);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RTXReceiveStatus(bool* enable, uint32_t* SSRC) const {
  rtpReceiver_->RetransmitStream(enable, SSRC);
  return 0;
}

// Entry point for each packet from the network. It rejects a bad buffer or version, sends RTCP
// down one path and RTP down the other, and returns -1 for anything that fails to parse. RTCP
// handling has two steps: the receiver first fills a local information record, and callbacks are
// run from that record afterwards.
int32_t ModuleRtpRtcpImpl::IncomingPacket(const uint8_t* incomingPacket, uint16_t packetLength) {
  // The arrival time is taken before any other work, so logging and parsing do not add to it and
  // disturb the figures derived from arrival times.
  const RtpArrival arrival = RtpArrival::Now(clock_);
  Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "IncomingPacket(packetLength:%u)", packetLength);
  // Has to come before the version test, which reads the first byte.
  if (incomingPacket == nullptr || packetLength < kMinPacketLength) {
    Trace::Add(kLevelDebug, kModuleRtpRtcp, id_, "IncomingPacket invalid buffer or length");
    return -1;
  }
  // The top two bits of the first byte hold the version in RTP and RTCP alike, so one test covers
  // both: 0x80 shifted right by 6 is 2, while 0x40 gives 1 and is dropped.
  if ((incomingPacket[0] >> 6) != 2) {
    Trace::Add(kLevelDebug, kModuleRtpRtcp, id_, "IncomingPacket invalid RTP version");
    return -1;
  }
  RtpHeaderParser rtpParser(incomingPacket, packetLength);
  if (rtpParser.IsRtcp()) {
    RTCPUtility::RTCPParser rtcpParser(incomingPacket, packetLength, true);
    if (!rtcpParser.IsValid()) {
      Trace::Add(kLevelDebug, kModuleRtpRtcp, id_, "IncomingPacket invalid RTCP packet");
      return -1;
    }
    RTCPHelp::RTCPPacketInformation rtcpPacketInformation;
    const int32_t result =
        rtcpReceiver_->IncomingRTCPPacket(rtcpPacketInformation, &rtcpParser, arrival);
    // Callbacks run only for a packet the receiver accepted, so observers are not told about a
    // record that may be half filled.
    if (result == 0) rtcpReceiver_->TriggerCallbacksFromRTCPPacket(rtcpPacketInformation);
    return result;
  }
  ParsedRtpHeader rtpHeader;
  RtpHeaderExtensionMap map;
  // The parser works on a copy of the registered extensions, so registering or removing one on
  // another thread does not change the map in the middle of a packet.
  rtpReceiver_->CopyHeaderExtensionMap(&map);
  if (!rtpParser.Parse(rtpHeader, &map)) {
    Trace::Add(kLevelDebug, kModuleRtpRtcp, id_, "IncomingPacket invalid RTP header");
    return -1;
  }
  return rtpReceiver_->IncomingRTPPacket(&rtpHeader, incomingPacket, packetLength, arrival);
}

// ---- Transport, lengths, keep-alive, send payloads ----

int32_t ModuleRtpRtcpImpl::SetMaxTransferUnit(uint16_t size) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetMaxTransferUnit(%u)", size);
  if (size > kIpPacketSize) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "Invalid in argument to SetMaxTransferUnit(%u)",
               size);
    return -1;
  }
  uint16_t overhead = 0;
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    overhead = packetOverHead_;
  }
  return rtpSender_->SetMaxPayloadLength(static_cast<uint16_t>(size - overhead), overhead);
}

// Works out the header bytes below RTP and shifts the payload limit so that the total packet size
// stays the same. IPv4 with UDP costs 28 bytes and IPv6 with UDP 48; moving from the first to the
// second makes the difference 20, and a limit of 1172 becomes 1152. Moving back gives -20 and
// raises the limit again.
int32_t ModuleRtpRtcpImpl::SetTransportOverhead(bool TCP, bool IPV6,
                                                uint8_t authenticationOverhead) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetTransportOverhead(TCP:%d, IPV6:%d)", TCP,
             IPV6);
  const uint16_t packetOverHead =
      static_cast<uint16_t>((IPV6 ? kIpv6Overhead : kIpv4Overhead) +
                            (TCP ? kTcpOverhead : kUdpOverhead) + authenticationOverhead);
  int16_t difference = 0;
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    // An unchanged overhead ends here with success, so repeating the same call does not touch the
    // sender or the receiver.
    if (packetOverHead == packetOverHead_) return 0;
    difference = static_cast<int16_t>(packetOverHead - packetOverHead_);
    packetOverHead_ = packetOverHead;
  }
  rtpReceiver_->SetPacketOverHead(packetOverHead);
  const uint16_t length = static_cast<uint16_t>(rtpSender_->MaxPayloadLength() - difference);
  return rtpSender_->SetMaxPayloadLength(length, packetOverHead);
}

uint16_t ModuleRtpRtcpImpl::MaxPayloadLength() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "MaxPayloadLength()");
  return rtpSender_->MaxPayloadLength();
}

// Gives the largest payload that fits this module and all of its children, since one frame may be
// sent through each of them. Limits of 1150 and 1100 in the children and 1160 here give 1100,
// provided kMaxDataPayload is not lower still. The child call applies the same rule to its own
// children.
uint16_t ModuleRtpRtcpImpl::MaxDataPayloadLength() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "MaxDataPayloadLength()");
  uint16_t minDataPayloadLength = kMaxDataPayload;
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    for (const ModuleRtpRtcpImpl* module : childModules_) {
      if (module != nullptr) {
        minDataPayloadLength = std::min(minDataPayloadLength, module->MaxDataPayloadLength());
      }
    }
  }
  return std::min(minDataPayloadLength, rtpSender_->MaxDataPayloadLength());
}

// Turns keep-alive packets on or off. When disabling, the other two arguments are ignored. When
// enabling, the interval must lie between 1000 and 60000 ms, both ends included, and the payload
// type must not be negative. Process sends the packets once the sender says one is due.
int32_t ModuleRtpRtcpImpl::SetRTPKeepaliveStatus(bool enable, int8_t unknownPayloadType,
                                                 uint16_t deltaTransmitTimeMS) {
  if (!enable) {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetRTPKeepaliveStatus(disable)");
    return rtpSender_->DisableRTPKeepalive();
  }
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             "SetRTPKeepaliveStatus(enable, payloadType:%d deltaTransmitTimeMS:%u)",
             unknownPayloadType, deltaTransmitTimeMS);
  if (deltaTransmitTimeMS < kMinKeepaliveMs || deltaTransmitTimeMS > kMaxKeepaliveMs) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "\tinvalid deltaTransmitTimeSeconds (%d)",
               deltaTransmitTimeMS);
    return -1;
  }
  if (unknownPayloadType < 0) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "\tinvalid unknownPayloadType (%d)",
               unknownPayloadType);
    return -1;
  }
  return rtpSender_->EnableRTPKeepalive(unknownPayloadType, deltaTransmitTimeMS);
}

int32_t ModuleRtpRtcpImpl::RTPKeepaliveStatus(bool* enable, int8_t* unknownPayloadType,
                                              uint16_t* deltaTransmitTimeMS) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RTPKeepaliveStatus()");
  return rtpSender_->RTPKeepaliveStatus(enable, unknownPayloadType, deltaTransmitTimeMS);
}

bool ModuleRtpRtcpImpl::RTPKeepalive() const {
  Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "RTPKeepalive()");
  return rtpSender_->RTPKeepalive();
}

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const CodecInst& voiceCodec) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             "RegisterSendPayload(plName:%.31s plType:%d frequency:%u)", voiceCodec.plname,
             voiceCodec.pltype, voiceCodec.plfreq);
  return rtpSender_->RegisterPayload(voiceCodec.plname, static_cast<int8_t>(voiceCodec.pltype),
                                     static_cast<uint32_t>(voiceCodec.plfreq),
                                     static_cast<uint8_t>(voiceCodec.channels),
                                     CodecRate(voiceCodec));
}

// Besides registering the payload type, this stores the codec for later use by
// SetTargetSendBitrate and notes whether there is more than one simulcast stream. On a default
// module that flag decides how frames and bitrate are shared among the children, so the codec must
// be registered there as well.
int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const VideoCodec& videoCodec) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RegisterSendPayload(plName:%.31s plType:%d)",
             videoCodec.plName, videoCodec.plType);
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    sendVideoCodec_ = videoCodec;
    // Set together with the codec under one lock, so readers that copy both get a matching pair.
    // One stream or none counts as no simulcast.
    simulcast_ = videoCodec.numberOfSimulcastStreams > 1;
  }
  return rtpSender_->RegisterPayload(videoCodec.plName, static_cast<int8_t>(videoCodec.plType),
                                     kVideoFrequency, 0, videoCodec.maxBitrate);
}

int32_t ModuleRtpRtcpImpl::DeRegisterSendPayload(int8_t payloadType) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "DeRegisterSendPayload(%d)", payloadType);
  return rtpSender_->DeRegisterSendPayload(payloadType);
}

int32_t ModuleRtpRtcpImpl::RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  return rtpSender_->RegisterSendRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterSendRtpHeaderExtension(RTPExtensionType type) {
  return rtpSender_->DeregisterSendRtpHeaderExtension(type);
}

void ModuleRtpRtcpImpl::SetTransmissionSmoothingStatus(bool enable) {
  rtpSender_->SetTransmissionSmoothingStatus(enable);
}

bool ModuleRtpRtcpImpl::TransmissionSmoothingStatus() const {
  return rtpSender_->TransmissionSmoothingStatus();
}

// ---- Send identity, sending and media ----

uint32_t ModuleRtpRtcpImpl::StartTimestamp() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "StartTimestamp()");
  return rtpSender_->StartTimestamp();
}

int32_t ModuleRtpRtcpImpl::SetStartTimestamp(uint32_t timestamp) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetStartTimestamp(%d)", timestamp);
  rtpSender_->SetStartTimestamp(timestamp, true);
  return 0;
}

uint16_t ModuleRtpRtcpImpl::SequenceNumber() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SequenceNumber()");
  return rtpSender_->SequenceNumber();
}

int32_t ModuleRtpRtcpImpl::SetSequenceNumber(uint16_t seq) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetSequenceNumber(%d)", seq);
  rtpSender_->SetSequenceNumber(seq);
  return 0;
}

uint32_t ModuleRtpRtcpImpl::SSRC() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SSRC()");
  return rtpSender_->SSRC();
}

// The SSRC is held by three parts, and all three must change together: packets are sent under it,
// reports are sent under it, and the RTCP receiver uses it as the local identity.
int32_t ModuleRtpRtcpImpl::SetSSRC(uint32_t ssrc) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetSSRC(%d)", ssrc);
  rtpSender_->SetSSRC(ssrc);
  rtcpReceiver_->SetSSRC(ssrc);
  rtcpSender_->SetSSRC(ssrc);
  return 0;
}

int32_t ModuleRtpRtcpImpl::CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "CSRCs()");
  return rtpSender_->CSRCs(arrOfCSRC);
}

// With children present, the list goes only to them and the module's own senders stay unchanged.
// Otherwise both senders get it, so RTP headers and RTCP describe the same contributors. More than
// kRtpCsrcSize entries are refused before anything is changed, and the results of the children are
// not passed back.
int32_t ModuleRtpRtcpImpl::SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetCSRCs(arrLength:%d)", arrLength);
  if (arrLength > kRtpCsrcSize) return -1;
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    if (!childModules_.empty()) {
      for (ModuleRtpRtcpImpl* module : childModules_) {
        if (module != nullptr) module->SetCSRCs(arrOfCSRC, arrLength);
      }
      return 0;
    }
  }
  for (uint8_t i = 0; i < arrLength; ++i) {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "\tidx:%d CSRC:%u", i, arrOfCSRC[i]);
  }
  rtcpSender_->SetCSRCs(arrOfCSRC, arrLength);
  return rtpSender_->SetCSRCs(arrOfCSRC, arrLength);
}

int32_t ModuleRtpRtcpImpl::SetCSRCStatus(bool include) {
  rtcpSender_->SetCSRCStatus(include);
  rtpSender_->SetCSRCStatus(include);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRTXSendStatus(bool enable, bool setSSRC, uint32_t SSRC) {
  rtpSender_->SetRTXSendStatus(enable, setSSRC, SSRC);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RTXSendStatus(bool* enable, uint32_t* SSRC) const {
  rtpSender_->RTXSendStatus(enable, SSRC);
  return 0;
}

// Starts or stops sending in both senders. A call that repeats the current state does nothing, and
// so it does not clear the collision mark either.
int32_t ModuleRtpRtcpImpl::SetSendingStatus(bool sending) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             sending ? "SetSendingStatus(sending)" : "SetSendingStatus(stopped)");
  if (rtcpSender_->Sending() == sending) return 0;
  // The RTCP sender goes first, while it still holds the SSRC used so far, because the RTP sender
  // may take a new one further down. A failure is only logged, and the change of state goes on.
  if (rtcpSender_->SetSendingStatus(sending) != 0) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "Failed to send RTCP BYE");
  }
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    // Allows SetRemoteSSRC to react to one more SSRC collision in the new sending period.
    collisionDetected_ = false;
  }
  rtpSender_->SetSendingStatus(sending);
  // The sender may have taken a new SSRC.
  const uint32_t ssrc = rtpSender_->SSRC();
  rtcpReceiver_->SetSSRC(ssrc);
  rtcpSender_->SetSSRC(ssrc);
  return 0;
}

bool ModuleRtpRtcpImpl::Sending() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "Sending()");
  return rtcpSender_->Sending();
}

int32_t ModuleRtpRtcpImpl::SetSendingMediaStatus(bool sending) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             sending ? "SetSendingMediaStatus(sending)" : "SetSendingMediaStatus(stopped)");
  rtpSender_->SetSendingMediaStatus(sending);
  return 0;
}

// A default module sends media if at least one child does; its own sender is not asked while it
// has children. Child senders are read directly here, so the answer covers one level of children
// only.
bool ModuleRtpRtcpImpl::SendingMedia() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "Sending()");
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    if (!childModules_.empty()) {
      for (const ModuleRtpRtcpImpl* module : childModules_) {
        if (module != nullptr && module->rtpSender_->SendingMedia()) return true;
      }
      return false;
    }
  }
  return rtpSender_->SendingMedia();
}

// Any of the four outputs may be null and is then skipped. Only the feedback lock is held over the
// child list, which is enough because writers hold both locks. A child is asked through this same
// method, so children of its own are included.
void ModuleRtpRtcpImpl::BitrateSent(uint32_t* totalRate, uint32_t* videoRate, uint32_t* fecRate,
                                    uint32_t* nackRate) const {
  {
    CriticalSectionScoped lock(criticalSectionModulePtrsFeedback_.get());
    if (!childModules_.empty()) {
      // Each output is the largest among the children, not their sum.
      for (uint32_t* rate : {totalRate, videoRate, fecRate, nackRate}) {
        if (rate != nullptr) *rate = 0;
      }
      for (const ModuleRtpRtcpImpl* module : childModules_) {
        if (module == nullptr) continue;
        uint32_t childRates[4] = {};
        module->BitrateSent(&childRates[0], &childRates[1], &childRates[2], &childRates[3]);
        uint32_t* outputs[4] = {totalRate, videoRate, fecRate, nackRate};
        for (int i = 0; i < 4; ++i) {
          // Each rate is compared on its own, so the results may come from different children:
          // totals of 300 and 500 with NACK rates of 40 and 10 give 500 and 40.
          if (outputs[i] != nullptr) *outputs[i] = std::max(*outputs[i], childRates[i]);
        }
      }
      return;
    }
  }
  if (totalRate != nullptr) *totalRate = rtpSender_->BitrateLast();
  if (videoRate != nullptr) *videoRate = rtpSender_->VideoBitrate();
  if (fecRate != nullptr) *fecRate = rtpSender_->FecOverheadBitrate();
  if (nackRate != nullptr) *nackRate = rtpSender_->NackOverheadBitrate();
}

// Returns 0 only when an estimator was configured, the output pointer is set and there is an
// estimate for the current remote SSRC.
int32_t ModuleRtpRtcpImpl::EstimatedReceiveBandwidth(uint32_t* availableBandwidth) const {
  if (remoteBitrate_ == nullptr || availableBandwidth == nullptr) return -1;
  return remoteBitrate_->LatestEstimate(rtpReceiver_->RemoteSSRC(), availableBandwidth) ? 0 : -1;
}

// Hands a frame to the RTP sender of the given module without checking whether an RTCP report is
// due. The codec header is passed as null when there is no video header, as with audio.
int32_t ModuleRtpRtcpImpl::SendFrameWithoutReport(ModuleRtpRtcpImpl& module,
                                                  PayloadFrameType frameType, int8_t payloadType,
                                                  uint32_t timeStamp, const uint8_t* payloadData,
                                                  uint32_t payloadSize,
                                                  const RTPFragmentationHeader* fragmentation,
                                                  const RTPVideoHeader* rtpVideoHdr) {
  return module.rtpSender_->SendOutgoingData(
      frameType, payloadType, timeStamp, payloadData, payloadSize, fragmentation,
      rtpVideoHdr != nullptr ? &rtpVideoHdr->codecHeader : nullptr);
}

// Sends one encoded frame. Without children it goes out through the module's own sender, after an
// RTCP report if one is due. With simulcast exactly one child gets it, chosen by the index in the
// video header; without simulcast every child gets the same frame.
int32_t ModuleRtpRtcpImpl::SendOutgoingData(PayloadFrameType frameType, int8_t payloadType,
                                            uint32_t timeStamp, const uint8_t* payloadData,
                                            uint32_t payloadSize,
                                            const RTPFragmentationHeader* fragmentation,
                                            const RTPVideoHeader* rtpVideoHdr) {
  Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
             "SendOutgoingData(frameType:%d payloadType:%d timeStamp:%u size:%u)", frameType,
             payloadType, timeStamp, payloadSize);
  if (!HaveChildModules()) {
    // Whether this is a key frame is passed in, so that the timing of the report can depend on it.
    // The report goes out before the frame.
    if (rtcpSender_->TimeToSendRTCPReport(frameType == kVideoFrameKey)) {
      rtcpSender_->SendRTCP(kRtcpFlagReport);
    }
    return SendFrameWithoutReport(*this, frameType, payloadType, timeStamp, payloadData,
                                  payloadSize, fragmentation, rtpVideoHdr);
  }
  bool simulcast = false;
  {
    // The flag is copied and this lock released before the list lock is taken, so the two are not
    // held together here.
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    simulcast = simulcast_;
  }
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  if (simulcast) {
    // The stream index comes from the video header, so without one there is no way to choose a
    // child. An index past the end of the list, or an empty slot, is refused in the same way.
    if (rtpVideoHdr == nullptr) return -1;
    const size_t index = rtpVideoHdr->simulcastIdx;
    if (index >= childModules_.size() || childModules_[index] == nullptr) return -1;
    ModuleRtpRtcpImpl& child = *childModules_[index];
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
               "SendOutgoingData(SimulcastIdx:%u size:%u, ssrc:0x%x)", static_cast<unsigned>(index),
               payloadSize, child.rtpSender_->SSRC());
    return SendFrameWithoutReport(child, frameType, payloadType, timeStamp, payloadData,
                                  payloadSize, fragmentation, rtpVideoHdr);
  }
  // The caller gets the result of the last child that was tried. The value stays -1 if the list
  // has no usable child, for example when the last one left after the check at the top.
  int32_t result = -1;
  for (ModuleRtpRtcpImpl* module : childModules_) {
    if (module == nullptr) continue;
    result = SendFrameWithoutReport(*module, frameType, payloadType, timeStamp, payloadData,
                                    payloadSize, fragmentation, rtpVideoHdr);
  }
  return result;
}

// ---- RTCP ----

RTCPMethod ModuleRtpRtcpImpl::RTCP() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RTCP()");
  return rtcpSender_->Status() != kRtcpOff ? rtcpReceiver_->Status() : kRtcpOff;
}

// The sender is set first, and if it refuses, the receiver keeps its old method.
int32_t ModuleRtpRtcpImpl::SetRTCPStatus(RTCPMethod method) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetRTCPStatus(%d)", method);
  if (rtcpSender_->SetRTCPStatus(method) != 0) return -1;
  return rtcpReceiver_->SetRTCPStatus(method);
}

int32_t ModuleRtpRtcpImpl::SetCNAME(const char cName[kRtcpCnameSize]) {
  // The log format needs a real string, so a null name is shown as empty; the sender still
  // receives the pointer as it was given.
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetCNAME(%.255s)",
             cName != nullptr ? cName : "");
  return rtcpSender_->SetCNAME(cName);
}

int32_t ModuleRtpRtcpImpl::CNAME(char cName[kRtcpCnameSize]) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "CNAME()");
  return rtcpSender_->CNAME(cName);
}

int32_t ModuleRtpRtcpImpl::RemoteCNAME(uint32_t remoteSSRC, char cName[kRtcpCnameSize]) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteCNAME(SSRC:%u)", remoteSSRC);
  return rtcpReceiver_->CNAME(remoteSSRC, cName);
}

int32_t ModuleRtpRtcpImpl::RemoteNTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac,
                                     uint32_t* RTCPArrivalTimeSecs,
                                     uint32_t* RTCPArrivalTimeFrac) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteNTP()");
  return rtcpReceiver_->NTP(ReceivedNTPsecs, ReceivedNTPfrac, RTCPArrivalTimeSecs,
                            RTCPArrivalTimeFrac);
}

int32_t ModuleRtpRtcpImpl::AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "AddMixedCNAME(SSRC:%u)", SSRC);
  return rtcpSender_->AddMixedCNAME(SSRC, cName);
}

int32_t ModuleRtpRtcpImpl::RemoveMixedCNAME(uint32_t SSRC) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoveMixedCNAME(SSRC:%u)", SSRC);
  return rtcpSender_->RemoveMixedCNAME(SSRC);
}

int32_t ModuleRtpRtcpImpl::RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT,
                               uint16_t* minRTT, uint16_t* maxRTT) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RTT()");
  return rtcpReceiver_->RTT(remoteSSRC, RTT, avgRTT, minRTT, maxRTT);
}

int32_t ModuleRtpRtcpImpl::ResetRTT(uint32_t remoteSSRC) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ResetRTT(SSRC:%u)", remoteSSRC);
  return rtcpReceiver_->ResetRTT(remoteSSRC);
}

int32_t ModuleRtpRtcpImpl::SendRTCP(uint32_t rtcpPacketTypeFlags) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SendRTCP(0x%x)", rtcpPacketTypeFlags);
  return rtcpSender_->SendRTCP(rtcpPacketTypeFlags);
}

int32_t ModuleRtpRtcpImpl::SendRTCPReferencePictureSelection(uint64_t pictureID) {
  // The zero, null and false fill the arguments this packet type does not use. SendNackList uses
  // the first two of them for the length and the list of sequence numbers.
  return rtcpSender_->SendRTCP(kRtcpFlagRpsi, 0, nullptr, false, pictureID);
}

int32_t ModuleRtpRtcpImpl::SendRTCPSliceLossIndication(uint8_t pictureID) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SendRTCPSliceLossIndication (pictureID:%d)",
             pictureID);
  return rtcpSender_->SendRTCP(kRtcpFlagSli, 0, nullptr, false, pictureID);
}

int32_t ModuleRtpRtcpImpl::ResetStatisticsRTP() {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ResetStatisticsRTP()");
  return rtpReceiver_->ResetStatistics();
}

int32_t ModuleRtpRtcpImpl::StatisticsRTP(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                         uint32_t* extendedMax, uint32_t* jitter,
                                         uint32_t* maxJitter) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "StatisticsRTP()");
  uint32_t jitterTransmissionTimeOffset = 0;
  const int32_t result =
      rtpReceiver_->Statistics(fractionLost, cumulativeLost, extendedMax, jitter, maxJitter,
                               &jitterTransmissionTimeOffset, rtcpSender_->Status() == kRtcpOff);
  if (result == -1) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "StatisticsRTP() no statisitics availble");
  }
  return result;
}

int32_t ModuleRtpRtcpImpl::ResetReceiveDataCountersRTP() {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ResetReceiveDataCountersRTP()");
  return rtpReceiver_->ResetDataCounters();
}

int32_t ModuleRtpRtcpImpl::ResetSendDataCountersRTP() {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ResetSendDataCountersRTP()");
  return rtpSender_->ResetDataCounters();
}

// Send counters are skipped for null pointers. The return value speaks only for the receive
// counters.
int32_t ModuleRtpRtcpImpl::DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent,
                                           uint32_t* bytesReceived,
                                           uint32_t* packetsReceived) const {
  Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "DataCountersRTP()");
  if (bytesSent != nullptr) *bytesSent = rtpSender_->PayloadBytesSent();
  if (packetsSent != nullptr) *packetsSent = rtpSender_->PacketsSent();
  return rtpReceiver_->DataCounters(bytesReceived, packetsReceived);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(RTCPSenderInfo* senderInfo) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteRTCPStat()");
  return rtcpReceiver_->SenderInfoReceived(senderInfo);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(std::vector<RTCPReportBlock>* receiveBlocks) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoteRTCPStat()");
  return rtcpReceiver_->StatisticsReceived(receiveBlocks);
}

int32_t ModuleRtpRtcpImpl::AddRTCPReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "AddRTCPReportBlock()");
  return rtcpSender_->AddReportBlock(SSRC, receiveBlock);
}

int32_t ModuleRtpRtcpImpl::RemoveRTCPReportBlock(uint32_t SSRC) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RemoveRTCPReportBlock()");
  return rtcpSender_->RemoveReportBlock(SSRC);
}

int32_t ModuleRtpRtcpImpl::SetRTCPApplicationSpecificData(uint8_t subType, uint32_t name,
                                                          const uint8_t* data, uint16_t length) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             "SetRTCPApplicationSpecificData(subType:%d name:0x%x)", subType, name);
  return rtcpSender_->SetApplicationSpecificData(subType, name, data, length);
}

int32_t ModuleRtpRtcpImpl::SetRTCPVoIPMetrics(const RTCPVoIPMetricsRecord* VoIPMetric) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetRTCPVoIPMetrics()");
  return rtcpSender_->SetRTCPVoIPMetrics(VoIPMetric);
}

bool ModuleRtpRtcpImpl::REMB() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "REMB()");
  return rtcpSender_->REMB();
}

int32_t ModuleRtpRtcpImpl::SetREMBStatus(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             enable ? "SetREMBStatus(enable)" : "SetREMBStatus(disable)");
  return rtcpSender_->SetREMBStatus(enable);
}

int32_t ModuleRtpRtcpImpl::SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC,
                                       const uint32_t* SSRC) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetREMBData(bitrate:%d,?,?)", bitrate);
  return rtcpSender_->SetREMBData(bitrate, numberOfSSRC, SSRC);
}

bool ModuleRtpRtcpImpl::IJ() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "IJ()");
  return rtcpSender_->IJ();
}

int32_t ModuleRtpRtcpImpl::SetIJStatus(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetIJStatus(%s)", enable ? "true" : "false");
  return rtcpSender_->SetIJStatus(enable);
}

bool ModuleRtpRtcpImpl::TMMBR() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "TMMBR()");
  return rtcpSender_->TMMBR();
}

int32_t ModuleRtpRtcpImpl::SetTMMBRStatus(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             enable ? "SetTMMBRStatus(enable)" : "SetTMMBRStatus(disable)");
  return rtcpSender_->SetTMMBRStatus(enable);
}

// ---- NACK, audio, video protection, key frames ----

NACKMethod ModuleRtpRtcpImpl::NACK() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "NACK()");
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    for (const ModuleRtpRtcpImpl* module : childModules_) {
      if (module == nullptr) continue;
      const NACKMethod method = module->NACK();
      if (method != kNackOff) return method;
    }
  }
  CriticalSectionScoped lock(criticalSectionModuleState_.get());
  return nackMethod_;
}

// The method is kept in two places: here, where SendNackList checks it before sending, and in the
// RTP receiver. Both have to be changed together.
int32_t ModuleRtpRtcpImpl::SetNACKStatus(NACKMethod method) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetNACKStatus(%u)", method);
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    nackMethod_ = method;
  }
  rtpReceiver_->SetNACKStatus(method);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SelectiveRetransmissions() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SelectiveRetransmissions()");
  return rtpSender_->SelectiveRetransmissions();
}

int32_t ModuleRtpRtcpImpl::SetSelectiveRetransmissions(uint8_t settings) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetSelectiveRetransmissions(%u)", settings);
  return rtpSender_->SetSelectiveRetransmissions(settings);
}

// Asks for lost packets again but holds back a repeat that comes too soon, as decided in
// SendNackList.
int32_t ModuleRtpRtcpImpl::SendNACK(const uint16_t* nackList, uint16_t size) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SendNACK(size:%u)", size);
  return SendNackList(nackList, size, /*paceRepeats=*/true);
}

// Sends on every call without the repeat check, so the caller has to space the requests out. The
// time and last number are still recorded and count for a later SendNACK.
int32_t ModuleRtpRtcpImpl::SendPacedNACK(const uint16_t* nackList, uint16_t size) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SendPacedNACK(size:%u)", size);
  return SendNackList(nackList, size, /*paceRepeats=*/false);
}

// Common path for both NACK calls. An empty list is refused at the start, which also makes the
// read of the last element valid. The wait before a repeat is 5 ms plus one and a half average
// round trips: 60 ms gives 5 + 90 = 95. A request goes out only if the method is kNackRtcp;
// otherwise the result is -1.
int32_t ModuleRtpRtcpImpl::SendNackList(const uint16_t* nackList, uint16_t size, bool paceRepeats) {
  if (nackList == nullptr || size == 0) return -1;  // nothing to ask for
  // With this many packets missing, a fresh key frame is requested in place of single packets. The
  // result is -1 even if that request went out, because no NACK was sent.
  if (size > kMaxNackListSize) {
    RequestKeyFrame();
    return -1;
  }
  uint16_t avgRTT = 0;
  rtcpReceiver_->RTT(rtpReceiver_->RemoteSSRC(), nullptr, &avgRTT, nullptr, nullptr);
  // The product is computed as int, so it does not overflow 16 bits. An average of 1 ms gives 3 >>
  // 1 = 1 and a wait of 6; only an average of 0 leaves the bare 5, which the next line replaces
  // with 100.
  uint32_t waitTime = kNackWaitBaseMs + ((avgRTT * 3) >> 1);
  if (waitTime == kNackWaitBaseMs) waitTime = kNoRttNackWaitMs;  // no round trip yet
  const uint32_t now = clock_.TimeInMilliseconds();
  NACKMethod method = kNackOff;
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    // The same list end within the wait was asked for already.
    if (paceRepeats && nackLastTimeSentValid_ &&
        static_cast<int32_t>(now - nackLastTimeSent_) <= static_cast<int32_t>(waitTime) &&
        nackLastSeqNumberSent_ == nackList[size - 1]) {
      return 0;
    }
    // Recorded under the same lock as the test, so two threads with the same list cannot both pass
    // it through SendNACK.
    nackLastTimeSentValid_ = true;
    nackLastTimeSent_ = now;
    nackLastSeqNumberSent_ = nackList[size - 1];
    method = nackMethod_;
  }
  if (method != kNackRtcp) return -1;
  return rtcpSender_->SendRTCP(kRtcpFlagNack, size, nackList);
}

int32_t ModuleRtpRtcpImpl::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  if (enable) {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
               "SetStorePacketsStatus(enable, numberToStore:%d)", numberToStore);
  } else {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetStorePacketsStatus(disable)");
  }
  return rtpSender_->SetStorePacketsStatus(enable, numberToStore);
}

int32_t ModuleRtpRtcpImpl::SetAudioPacketSize(uint16_t packetSizeSamples) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetAudioPacketSize(%u)", packetSizeSamples);
  return rtpSender_->SetAudioPacketSize(packetSizeSamples);
}

int32_t ModuleRtpRtcpImpl::SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                                   bool detectEndOfTone) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             "SetTelephoneEventStatus(enable:%d forwardToDecoder:%d detectEndOfTone:%d)", enable,
             forwardToDecoder, detectEndOfTone);
  rtpReceiver_->SetTelephoneEventStatus(enable, forwardToDecoder, detectEndOfTone);
  return 0;
}

bool ModuleRtpRtcpImpl::TelephoneEvent() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "TelephoneEvent()");
  return rtpReceiver_->TelephoneEvent();
}

bool ModuleRtpRtcpImpl::TelephoneEventForwardToDecoder() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "TelephoneEventForwardToDecoder()");
  return rtpReceiver_->TelephoneEventForwardToDecoder();
}

bool ModuleRtpRtcpImpl::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SendTelephoneEventActive()");
  return rtpSender_->SendTelephoneEventActive(telephoneEvent);
}

int32_t ModuleRtpRtcpImpl::SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             "SendTelephoneEventOutband(key:%u, timeMs:%u, level:%u)", key, time_ms, level);
  return rtpSender_->SendTelephoneEvent(key, time_ms, level);
}

int32_t ModuleRtpRtcpImpl::SetSendREDPayloadType(int8_t payloadType) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetSendREDPayloadType(%d)", payloadType);
  return rtpSender_->SetSendREDPayloadType(payloadType);
}

int32_t ModuleRtpRtcpImpl::SendREDPayloadType(int8_t& payloadType) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SendREDPayloadType()");
  return rtpSender_->SendREDPayloadType(payloadType);
}

int32_t ModuleRtpRtcpImpl::SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_,
             "SetRTPAudioLevelIndicationStatus(enable=%d, ID=%u)", enable, ID);
  // The same extension ID is registered for reception, so levels can be read from incoming packets
  // as well as written to outgoing ones. The outcome of this step is ignored; the return value is
  // that of the sender.
  if (enable) {
    (void)rtpReceiver_->RegisterHeaderExtension(kRtpExtensionAudioLevel, ID);
  } else {
    (void)rtpReceiver_->DeregisterHeaderExtension(kRtpExtensionAudioLevel);
  }
  return rtpSender_->SetRTPAudioLevelIndicationStatus(enable, ID);
}

int32_t ModuleRtpRtcpImpl::GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "GetRTPAudioLevelIndicationStatus()");
  return rtpSender_->GetRTPAudioLevelIndicationStatus(enable, ID);
}

int32_t ModuleRtpRtcpImpl::SetAudioLevel(uint8_t level_dBov) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetAudioLevel(level_dBov:%u)", level_dBov);
  return rtpSender_->SetAudioLevel(level_dBov);
}

// With children, the delay goes to each of them and not to the module's own RTCP sender, and 0 is
// returned whatever they answer.
int32_t ModuleRtpRtcpImpl::SetCameraDelay(int32_t delayMS) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetCameraDelay(%d)", delayMS);
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    if (!childModules_.empty()) {
      for (ModuleRtpRtcpImpl* module : childModules_) {
        if (module != nullptr) module->SetCameraDelay(delayMS);
      }
      return 0;
    }
  }
  return rtcpSender_->SetCameraDelay(delayMS);
}

// Shares a send bitrate in bit/s among the children, or gives it to the own sender if there are
// none. Without simulcast each child gets the full value. With simulcast, maxima of 100, 300 and
// 800 kbit/s and a bitrate of 500000 give 100000, 300000 and 100000; a bitrate of 80000 gives
// 80000, 0 and 0.
void ModuleRtpRtcpImpl::SetTargetSendBitrate(uint32_t bitrate) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetTargetSendBitrate: %ubit", bitrate);
  bool simulcast = false;
  VideoCodec codec{};
  {
    // Flag and codec are copied together, so the loop below works on one consistent setting even
    // if a new codec is registered meanwhile.
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    simulcast = simulcast_;
    codec = sendVideoCodec_;
  }
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    if (!childModules_.empty()) {
      // Simulcast streams take their maxima in order until the rate is used up.
      uint32_t remaining = bitrate;
      size_t index = 0;
      for (ModuleRtpRtcpImpl* module : childModules_) {
        // Children beyond the configured number of streams have no maximum to go by, so the loop
        // ends and they keep their earlier rate.
        if (simulcast && index >= codec.numberOfSimulcastStreams) break;
        if (module == nullptr) {
          // An empty slot still uses up its stream number, which keeps each later child matched
          // with its own stream settings, as in SendOutgoingData.
          ++index;
          continue;
        }
        if (!simulcast) {
          module->rtpSender_->SetTargetSendBitrate(bitrate);
          continue;
        }
        // The codec gives its maximum in kbit/s, while the shares are counted in bit/s.
        const uint32_t maxRate = codec.simulcastStream[index].maxBitrate * 1000;
        const uint32_t share = std::min(remaining, maxRate);
        module->rtpSender_->SetTargetSendBitrate(share);
        // The share is never larger than what remains, so this cannot drop below zero. Once it
        // reaches 0, the later streams are explicitly given a rate of 0.
        remaining -= share;
        ++index;
      }
      return;
    }
  }
  rtpSender_->SetTargetSendBitrate(bitrate);
}

int32_t ModuleRtpRtcpImpl::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED,
                                               uint8_t payloadTypeFEC) {
  if (enable) {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetGenericFECStatus(enable, %u)",
               payloadTypeRED);
  } else {
    Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetGenericFECStatus(disable)");
  }
  return rtpSender_->SetGenericFECStatus(enable, payloadTypeRED, payloadTypeFEC);
}

// Reports FEC as enabled if this module or one of its children has it on. The payload types and
// the return value come from this module's own sender in every case; those of the child are read
// into locals and dropped.
int32_t ModuleRtpRtcpImpl::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED,
                                            uint8_t& payloadTypeFEC) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "GenericFECStatus()");
  bool childEnabled = false;
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    for (ModuleRtpRtcpImpl* module : childModules_) {
      if (module == nullptr) continue;
      bool enabled = false;
      uint8_t red = 0;
      uint8_t fec = 0;
      if (module->GenericFECStatus(enabled, red, fec) == 0 && enabled) {
        childEnabled = true;
        break;
      }
    }
  }
  const int32_t result = rtpSender_->GenericFECStatus(enable, payloadTypeRED, payloadTypeFEC);
  // Done after the sender has filled in its own status, which would otherwise overwrite the answer
  // found among the children.
  if (childEnabled) enable = true;
  return result;
}

// Like the camera delay, the protection settings go to the children if there are any, and the own
// sender is then left alone.
int32_t ModuleRtpRtcpImpl::SetFecParameters(const FecParameters* deltaParams,
                                            const FecParameters* keyParams) {
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    if (!childModules_.empty()) {
      for (ModuleRtpRtcpImpl* module : childModules_) {
        if (module != nullptr) module->SetFecParameters(deltaParams, keyParams);
      }
      return 0;
    }
  }
  return rtpSender_->SetFecParameters(deltaParams, keyParams);
}

int32_t ModuleRtpRtcpImpl::SetKeyFrameRequestMethod(KeyFrameRequestMethod method) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetKeyFrameRequestMethod(method:%u)", method);
  keyFrameReqMethod_.store(method);
  return 0;
}

// Asks the remote side for a key frame in the way set by SetKeyFrameRequestMethod: through the RTP
// sender for one method, or as a PLI or FIR message over RTCP for the others. SendNackList also
// comes here when its list is too long. A value that matches none of the cases gives -1.
int32_t ModuleRtpRtcpImpl::RequestKeyFrame() {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "RequestKeyFrame");
  switch (keyFrameReqMethod_.load()) {
    case kKeyFrameReqFirRtp:
      return rtpSender_->SendIntraRequest();
    case kKeyFrameReqPliRtcp:
      return rtcpSender_->SendRTCP(kRtcpFlagPli);
    case kKeyFrameReqFirRtcp:
      return rtcpSender_->SendRTCP(kRtcpFlagFir);
  }
  return -1;
}

// ---- Called by the module's own parts ----

int8_t ModuleRtpRtcpImpl::SendPayloadType() const { return rtpSender_->SendPayloadType(); }

uint32_t ModuleRtpRtcpImpl::PacketCountSent() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "PacketCountSent()");
  return rtpSender_->PacketsSent();
}

int32_t ModuleRtpRtcpImpl::CurrentSendFrequencyHz() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "CurrentSendFrequencyHz()");
  return rtpSender_->SendPayloadFrequency();
}

uint32_t ModuleRtpRtcpImpl::ByteCountSent() const {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ByteCountSent()");
  return rtpSender_->PayloadBytesSent();
}

// Supplies the RTP receive figures for a report block. The maximum jitter is not asked for, and
// the count of missing packets is received only because the call needs a place for it.
int32_t ModuleRtpRtcpImpl::ReportBlockStatistics(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                                 uint32_t* extendedMax, uint32_t* jitter,
                                                 uint32_t* jitterTransmissionTimeOffset) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "ReportBlockStatistics()");
  int32_t missing = 0;
  return rtpReceiver_->Statistics(fractionLost, cumulativeLost, extendedMax, jitter, nullptr,
                                  jitterTransmissionTimeOffset, &missing, true);
}

RtpVideoCodecKind ModuleRtpRtcpImpl::ReceivedVideoCodec() const {
  return rtpReceiver_->LastReceivedVideoCodecType();
}

// An audio module answers without asking the sender, since it has no video codec.
RtpVideoCodecKind ModuleRtpRtcpImpl::SendVideoCodec() const {
  return audio_ ? kRtpNoVideo : rtpSender_->VideoCodecType();
}

bool ModuleRtpRtcpImpl::LastReceivedSR(uint32_t& arrivalMs, uint32_t& remoteSR) const {
  return rtcpReceiver_->LastReceivedSR(arrivalMs, remoteSR);
}

int32_t ModuleRtpRtcpImpl::BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec) {
  return rtcpReceiver_->BoundingSet(tmmbrOwner, boundingSetRec);
}

// Tells both RTCP parts who the remote side is, then looks for a collision, where the remote side
// uses the same SSRC as this module. In that case the RTP sender takes a new SSRC, a BYE is sent
// for the old one, and the RTCP parts follow. After one collision, further ones are ignored until
// the sending status changes.
void ModuleRtpRtcpImpl::SetRemoteSSRC(uint32_t SSRC) {
  rtcpSender_->SetRemoteSSRC(SSRC);
  rtcpReceiver_->SetRemoteSSRC(SSRC);
  if (rtpSender_->SSRC() != SSRC) return;
  {
    CriticalSectionScoped lock(criticalSectionModuleState_.get());
    // One collision per change of sending status.
    if (collisionDetected_) return;
    // Marked before the new SSRC is drawn, so a second thread that sees the same collision returns
    // early and the SSRC is not renewed twice.
    collisionDetected_ = true;
  }
  const uint32_t newSSRC = rtpSender_->RenewSSRC();
  if (newSSRC == 0) return;  // the SSRC was set from outside
  // The order matters: the RTCP sender still holds the old SSRC here, so the BYE ends the old
  // stream. After the next line it would name the new one.
  if (rtcpSender_->Status() != kRtcpOff) rtcpSender_->SendRTCP(kRtcpFlagBye);  // the old SSRC
  rtcpSender_->SetSSRC(newSSRC);
  rtcpReceiver_->SetSSRC(newSSRC);
}

uint32_t ModuleRtpRtcpImpl::SendTimeOfSendReport(uint32_t sendReport) {
  return rtcpSender_->SendTimeOfSendReport(sendReport);
}

int32_t ModuleRtpRtcpImpl::SetTMMBN(const TMMBRSet* boundingSet) {
  Trace::Add(kLevelModuleCall, kModuleRtpRtcp, id_, "SetTMMBN()");
  // The cap stays in kbit/s, as the entries it caps.
  const uint32_t maxBitrateKbit = audio_ ? 0 : rtpSender_->MaxConfiguredVideoBitrate();
  return rtcpSender_->SetTMMBN(boundingSet, maxBitrateKbit);
}

// Answers a request for lost packets by passing the sequence numbers on to the RTP sender. Without
// stored packets there is nothing to send again, so the call ends early, as it does for an empty
// list.
void ModuleRtpRtcpImpl::OnReceivedNACK(uint16_t nackSequenceNumbersLength,
                                       const uint16_t* nackSequenceNumbers) {
  if (!rtpSender_->StoringPackets() || nackSequenceNumbers == nullptr ||
      nackSequenceNumbersLength == 0) {
    return;
  }
  // Stays 0 if no round trip is known, and the sender then receives that 0 along with the list.
  uint16_t avgRTT = 0;
  rtcpReceiver_->RTT(rtpReceiver_->RemoteSSRC(), nullptr, &avgRTT, nullptr, nullptr);
  rtpSender_->OnReceivedNACK(nackSequenceNumbersLength, nackSequenceNumbers, avgRTT);
}

int32_t ModuleRtpRtcpImpl::OnRequestSendReport() { return rtcpSender_->SendRTCP(kRtcpFlagSr); }

}  // namespace tessaromedia
