/*
 * Runs a room in which received RTP is decoded, mixed per listener and sent back as RTP. The
 * receive thread passes packets through a member's RTP module into its coding module, where they
 * wait for a tick. Tick first decodes one frame per member, then lets each member's mixer pull the
 * other members' frames through its sources; the result is encoded and comes back through SendData
 * and SendPacket to the socket. tickLock_ keeps ticks, resets and reads of the mix records apart,
 * while destinations and heard flags are atomics that can change during a tick.
 */
#include "testing/media/RoomMediaMixer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/audio_conference_mixer/source/AudioConferenceMixer.h"
#include "module/audio_conference_mixer/source/AudioMixerOutputReceiver.h"
#include "module/audio_conference_mixer/source/MixerParticipant.h"
#include "module/interface/AudioFrame.h"
#include "module/interface/CodecInst.h"
#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "testing/media/LoopbackSocket.h"

namespace testbed {

namespace tm = tessaromedia;

namespace {

constexpr int kRoomRate = 16000;
// Samples in one 10 ms step: 16000 / 100 = 160.
constexpr int kRoomBlock = kRoomRate / 100;
// Mean square of a frame above which its member speaks (an RMS of 100).
constexpr int64_t kActiveMeanSquare = 100 * 100;

// A UDP socket pair on consecutive loopback ports; false when none could be found.
bool OpenPortPair(int& rtp, int& rtcp, uint16_t& port) {
  // The port after the one received may be taken, so the search starts again with a new RTP port,
  // up to 50 times.
  for (int attempt = 0; attempt < 50; ++attempt) {
    rtp = OpenLoopbackSocket(AF_INET, port);
    if (rtp < 0) return false;
    rtcp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_storage address;
    const socklen_t length = LoopbackAddress(AF_INET, static_cast<uint16_t>(port + 1), address);
    // Port 65535 has no successor: 65535 + 1 wraps to 0 in 16 bits, and binding port 0 would
    // succeed on an arbitrary port.
    if (rtcp >= 0 && port != 65535 &&
        bind(rtcp, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      return true;
    }
    if (rtcp >= 0) close(rtcp);
    close(rtp);
  }
  return false;
}

}  // namespace

// What one member's mixer hears of another member: that member's frame of this step.
class RoomMediaMixer::Source : public tm::MixerParticipant {
 public:
  // Keeps a reference, so each pull sees what the latest Decode wrote. The other member must
  // therefore stay at its address for as long as the mixer can call this source.
  Source(int member, const tm::AudioFrame& frame) : member_(member), frame_(frame) {}
  int32_t GetAudioFrame(int32_t, tm::AudioFrame& audioFrame) override {
    audioFrame = frame_;
    // The mixer is to see the member's index, whatever id decoding left in the frame.
    audioFrame.id_ = member_;
    return 0;
  }
  int32_t NeededFrequency(int32_t) override { return kRoomRate; }
  int member() const { return member_; }

 private:
  const int member_;
  const tm::AudioFrame& frame_;
};

// One member's end of the room: its sockets, RTP/RTCP module, coding module and mixer.
class RoomMediaMixer::Member : public tm::RtpData,
                               public tm::RtpFeedback,
                               public tm::Transport,
                               public tm::AudioPacketizationCallback,
                               public tm::AudioMixerOutputReceiver {
 public:
  Member(int index, const Tap& tap)
      : index_(index),
        tap_(tap),
        coding_(tm::AudioCodingModule::Create(index)),
        mixer_(tm::AudioConferenceMixer::Create(index)) {
    tm::RtpRtcp::Configuration configuration;
    configuration.id = index;
    configuration.audio = true;
    configuration.incomingData = this;
    configuration.incomingMessages = this;
    configuration.outgoingTransport = this;
    rtp_.reset(tm::RtpRtcp::CreateRtpRtcp(configuration));
  }
  ~Member() override {
    if (coding_ != nullptr) tm::AudioCodingModule::Destroy(coding_);
    if (rtpSocket_ >= 0) close(rtpSocket_);
    if (rtcpSocket_ >= 0) close(rtcpSocket_);
  }

  // Must succeed before the member is used in a tick. The checks run left to right and stop at the
  // first failure, so later steps can rely on the earlier ones.
  bool Init() {
    tm::CodecInst pcmu;
    if (coding_ == nullptr || mixer_ == nullptr || rtp_ == nullptr ||
        !OpenPortPair(rtpSocket_, rtcpSocket_, port_) ||
        tm::AudioCodingModule::Codec("PCMU", pcmu, 8000, 1) != 0) {
      return false;
    }
    return InitReceiver() && coding_->InitializeSender() == 0 &&
           coding_->RegisterSendCodec(pcmu) == 0 && coding_->RegisterTransportCallback(this) == 0 &&
           rtp_->RegisterReceivePayload(pcmu) == 0 && rtp_->RegisterSendPayload(pcmu) == 0 &&
           rtp_->SetAudioPacketSize(static_cast<uint16_t>(pcmu.pacsize)) == 0 &&
           rtp_->SetRTCPStatus(tm::kRtcpOff) == 0 && rtp_->SetCSRCStatus(true) == 0 &&
           rtp_->SetSendingStatus(true) == 0 && rtp_->SetSendingMediaStatus(true) == 0 &&
           mixer_->RegisterOutputReceiver(*this) == 0 &&
           mixer_->SetMinimumMixingFrequency(kRoomRate) == 0;
  }
  // An empty jitter buffer with PCMU registered: what a new member's place starts with.
  bool InitReceiver() {
    tm::CodecInst pcmu;
    return tm::AudioCodingModule::Codec("PCMU", pcmu, 8000, 1) == 0 &&
           coding_->InitializeReceiver() == 0 && coding_->RegisterReceiveCodec(pcmu) == 0;
  }
  // The others as sources of this member's mixer.
  bool AddSources(const std::vector<std::unique_ptr<Member>>& members) {
    // Needs the complete member list. With four members, member 1 gets sources 0, 2 and 3, in that
    // order, and mixedMembers_ keeps the same ascending order.
    for (const auto& other : members) {
      if (other.get() == this) continue;
      sources_.push_back(std::make_unique<Source>(other->index_, other->frame_));
      if (mixer_->SetMixabilityStatus(*sources_.back(), true) != 0) return false;
    }
    return true;
  }
  // sources_ is declared after mixer_ and so is destroyed before it; taking the sources out first
  // keeps the mixer from holding pointers to destroyed objects.
  void Unregister() {
    if (mixer_ == nullptr) return;
    for (auto& source : sources_) mixer_->SetMixabilityStatus(*source, false);
    mixer_->UnregisterOutputReceiver();
  }

  void Decode() {
    // A step without playable audio becomes 160 samples of silence, so the mixers still get a full
    // frame from this member.
    if (coding_->PlayoutData10Ms(kRoomRate, frame_) != 0) {
      frame_.UpdateFrame(index_, 0, nullptr, kRoomBlock, kRoomRate, tm::AudioFrame::kNormalSpeech,
                         tm::AudioFrame::kVadPassive);
    }
    // The room's own voice detection: a member is active while its audio is above a whisper.
    int64_t energy = 0;
    for (int i = 0; i < frame_.samples_per_channel_ * frame_.num_channels_; ++i) {
      energy += static_cast<int64_t>(frame_.data_[i]) * frame_.data_[i];
    }
    // At least 1, so that an empty frame does not divide by zero.
    const int64_t samples = std::max(1, frame_.samples_per_channel_ * frame_.num_channels_);
    // Checked after decoding, so an unheard member's buffer keeps draining and the member comes
    // back with current audio instead of a backlog. The zero energy also makes spoke() false.
    if (!heard_) {
      // Not heard: silence in every mix.
      frame_.UpdateFrame(index_, 0, nullptr, kRoomBlock, kRoomRate, tm::AudioFrame::kNormalSpeech,
                         tm::AudioFrame::kVadPassive);
      energy = 0;
    }
    // The comparison is strict: 160 samples of amplitude 100 give 1600000 / 160 = 10000, which is
    // passive, while amplitude 101 gives 10201, which is active.
    frame_.vad_activity_ = energy / samples > kActiveMeanSquare ? tm::AudioFrame::kVadActive
                                                                : tm::AudioFrame::kVadPassive;
    // The samples may just have been replaced by silence, so no earlier energy value may stay with
    // the frame.
    frame_.energy_ = tm::AudioFrame::kEnergyUnknown;
  }
  // Mixes, encodes and sends this member's step; the mix's peak.
  int MixAndSend(const std::vector<std::unique_ptr<Member>>& members) {
    // Start from silence: if the mixer delivers nothing in this step, the listener gets silence
    // and not the previous mix again.
    mixed_.UpdateFrame(index_, 0, nullptr, kRoomBlock, kRoomRate, tm::AudioFrame::kNormalSpeech,
                       tm::AudioFrame::kVadPassive);
    // Pulls the sources' frames and delivers the mix to NewMixedAudio, which fills mixed_. The mix
    // histories read below belong to this call.
    mixer_->Process();
    std::vector<int> inMix;
    uint32_t csrcs[tm::kRtpCsrcSize] = {};
    uint8_t count = 0;
    for (const auto& source : sources_) {
      // A silent member that only fills a place in the mix is not named in it.
      const Member& other = *members[static_cast<size_t>(source->member())];
      if (!source->mixHistory().WasMixed() || !other.spoke()) continue;
      inMix.push_back(source->member());
      const uint32_t ssrc = other.rtp_->RemoteSSRC();
      // A member without an SSRC yet, or beyond the room in the CSRC list, is left out of the
      // packet but still recorded in inMix.
      if (ssrc != 0 && count < tm::kRtpCsrcSize) csrcs[count++] = ssrc;
    }
    mixedMembers_ = inMix;
    // Set before encoding, because the packet that ProcessEncode may send in this same step has to
    // carry this list.
    rtp_->SetCSRCs(csrcs, count);
    int peak = 0;
    for (int i = 0; i < mixed_.samples_per_channel_; ++i) {
      // Widened to int first, since the absolute value of -32768 does not fit in 16 bits.
      peak = std::max(peak, std::abs(static_cast<int>(mixed_.data_[i])));
    }
    // Replaces whatever timestamp came with the mix by the member's own count, which grows by 160
    // each step, even when encoding fails or there is no destination. The outgoing stream so keeps
    // an even clock, which wraps at 32 bits.
    mixed_.timestamp_ = timestamp_;
    timestamp_ += kRoomBlock;
    if (coding_->Add10MsData(mixed_) == 0) coding_->ProcessEncode();
    return peak;
  }
  void SetDestination(uint16_t port) { destination_ = port; }
  void SetHeard(bool heard) { heard_ = heard; }
  // Called under the tick lock.
  bool Reset() {
    // Cleared first, so that nothing more goes to the departed member. heard_ keeps its value, so
    // whoever reuses the place has to set it.
    destination_ = 0;
    frame_.UpdateFrame(index_, 0, nullptr, kRoomBlock, kRoomRate, tm::AudioFrame::kNormalSpeech,
                       tm::AudioFrame::kVadPassive);
    return InitReceiver();
  }
  bool spoke() const { return frame_.vad_activity_ == tm::AudioFrame::kVadActive; }
  // Takes one datagram per call; poll reports the socket again while more are waiting. RTCP is
  // read and shown to the tap but goes no further, as leaving it queued would make poll return at
  // once each time.
  void Read(int socket) {
    uint8_t buffer[1500];
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // Does not block even if the datagram that poll announced is gone, since this one thread
    // serves all members. Bytes beyond the 1500 of the buffer are cut off.
    const ssize_t length = recvfrom(socket, buffer, sizeof(buffer), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length > 0 && tap_) {
      tap_(ntohs(from.sin_port), static_cast<uint16_t>(port_ + (socket == rtpSocket_ ? 0 : 1)),
           buffer, static_cast<size_t>(length));
    }
    if (length > 0 && socket == rtpSocket_) {
      rtp_->IncomingPacket(buffer, static_cast<uint16_t>(length));
    }
  }

  // RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                const tm::ParsedRtpHeader* rtpHeader) override {
    // Reached from Read through the RTP module, on the receive thread. The payload is only queued
    // here; Decode plays it out in a later tick.
    return coding_->IncomingPacket(payloadData, payloadSize, *rtpHeader, 0);
  }
  // RtpFeedback
  int32_t OnInitializeDecoder(int32_t, int8_t, const char[32], int32_t, uint8_t,
                              uint32_t) override {
    return 0;
  }
  void OnPacketTimeout(int32_t) override {}
  void OnReceivedPacket(int32_t, tm::RtpRtcpPacketType) override {}
  void OnPeriodicDeadOrAlive(int32_t, tm::RTPAliveType) override {}
  void OnIncomingSSRCChanged(int32_t, uint32_t) override {}
  void OnIncomingCSRCChanged(int32_t, uint32_t, bool) override {}
  // Transport
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    // Read once, so that the check, the tap and the send agree even if another thread changes the
    // destination meanwhile. Zero means the member has no destination, and the packet is dropped
    // without an error.
    const uint16_t destination = destination_;
    if (destination == 0) return 0;
    // Runs inside Tick with tickLock_ held, so a tap must not call Tick, ResetMember or MixedFor
    // from here: the mutex is not recursive.
    if (tap_) {
      tap_(port_, destination, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
    }
    sockaddr_storage address;
    const socklen_t addressLength = LoopbackAddress(AF_INET, destination, address);
    return static_cast<int32_t>(sendto(rtpSocket_, data, static_cast<size_t>(length), 0,
                                       reinterpret_cast<const sockaddr*>(&address), addressLength));
  }
  // RTCP is switched off in Init; a packet offered all the same is reported as sent in full.
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }
  // AudioPacketizationCallback
  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const tm::RTPFragmentationHeader* fragmentation) override {
    // The encoder can report a step that has no bytes to send, and this must not become an empty
    // RTP packet.
    if (payloadSize == 0) return 0;
    return rtp_->SendOutgoingData(static_cast<tm::PayloadFrameType>(frameType),
                                  static_cast<int8_t>(payloadType), timeStamp, payloadData,
                                  payloadSize, fragmentation);
  }
  // AudioMixerOutputReceiver
  void NewMixedAudio(int32_t, const tm::AudioFrame& generalAudioFrame, const tm::AudioFrame**,
                     uint32_t) override {
    // Copied, because MixAndSend goes on to change the timestamp and encode the frame after
    // Process has returned.
    mixed_ = generalAudioFrame;
  }

  uint16_t port() const { return port_; }
  int rtpSocket() const { return rtpSocket_; }
  int rtcpSocket() const { return rtcpSocket_; }
  uint32_t ssrc() const { return rtp_ != nullptr ? rtp_->RemoteSSRC() : 0; }
  const std::vector<int>& mixedMembers() const { return mixedMembers_; }

 private:
  const int index_;
  const Tap& tap_;  // the room's
  tm::AudioCodingModule* coding_;
  std::unique_ptr<tm::RtpRtcp> rtp_;
  std::unique_ptr<tm::AudioConferenceMixer> mixer_;
  std::vector<std::unique_ptr<Source>> sources_;
  int rtpSocket_ = -1;
  int rtcpSocket_ = -1;
  uint16_t port_ = 0;
  std::atomic<uint16_t> destination_{0};
  std::atomic<bool> heard_{true};
  tm::AudioFrame frame_;  // this step's decoded audio; written and read under the tick lock
  tm::AudioFrame mixed_;
  std::vector<int> mixedMembers_;
  uint32_t timestamp_ = 0;
};

// A room needs two members, since nobody hears themselves. Setup stops at the first failure, which
// can leave members_ shorter than asked for.
RoomMediaMixer::RoomMediaMixer(int members, Tap tap) : tap_(std::move(tap)) {
  ok_ = members > 1;
  for (int i = 0; i < members && ok_; ++i) {
    members_.push_back(std::make_unique<Member>(i, tap_));
    ok_ = members_.back()->Init();
  }
  // A second pass, because each member takes references to all the others, which must exist by
  // then. The unique_ptrs keep those addresses fixed while the vector grows.
  for (size_t i = 0; i < members_.size() && ok_; ++i) ok_ = members_[i]->AddSources(members_);
  // Started even when setup failed, as the destructor joins it without a check. members_ does not
  // change from here on, so the thread reads it without a lock.
  receiver_ = std::thread([this] { ReceiveLoop(); });
}

// Both threads must end before the mixers are taken apart: first the pacer, which ticks, then the
// receiver, which notices stop_ within about one 20 ms poll.
RoomMediaMixer::~RoomMediaMixer() {
  StopPacing();
  stop_ = true;
  receiver_.join();
  for (auto& member : members_) member->Unregister();
}

int RoomMediaMixer::members() const { return static_cast<int>(members_.size()); }

// The index is not checked, here or in the other calls that take one: it must lie between 0 and
// members() - 1.
uint16_t RoomMediaMixer::port(int member) const {
  return members_[static_cast<size_t>(member)]->port();
}

void RoomMediaMixer::SetMemberDestination(int member, uint16_t rtpPort) {
  members_[static_cast<size_t>(member)]->SetDestination(rtpPort);
}

void RoomMediaMixer::SetMemberHeard(int member, bool heard) {
  members_[static_cast<size_t>(member)]->SetHeard(heard);
}

bool RoomMediaMixer::ResetMember(int member) {
  std::lock_guard<std::mutex> hold(tickLock_);
  return members_[static_cast<size_t>(member)]->Reset();
}

void RoomMediaMixer::Tick() {
  std::lock_guard<std::mutex> hold(tickLock_);
  // Everyone is decoded before anyone is mixed. In a single loop, member 0 would hear member 1's
  // frame from the previous step.
  for (auto& member : members_) member->Decode();
  for (auto& member : members_) {
    const int peak = member->MixAndSend(members_);
    int seen = peak_.load();
    // Only ever raises the peak. A failed exchange reloads seen, so the loop ends once the stored
    // peak is at least this one.
    while (peak > seen && !peak_.compare_exchange_weak(seen, peak)) {
    }
  }
}

void RoomMediaMixer::StartPacing(std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> hold(paceLock_);
  // A call while pacing already runs changes nothing, not even the period.
  if (pacing_) return;
  pacing_ = true;
  pacePeriod_ = period;
  pacer_ = std::thread([this] { PaceLoop(); });
}

void RoomMediaMixer::StopPacing() {
  {
    std::lock_guard<std::mutex> hold(paceLock_);
    if (!pacing_) return;
    pacing_ = false;
  }
  // Joined without paceLock_, which PaceLoop takes in every round; holding it here would deadlock.
  // For the same reason a tap on the pacing thread must not call this, as the thread would wait
  // for itself.
  pacer_.join();
}

void RoomMediaMixer::PaceLoop() {
  auto due = std::chrono::steady_clock::now();
  while (true) {
    std::chrono::milliseconds period;
    {
      std::lock_guard<std::mutex> hold(paceLock_);
      if (!pacing_) return;
      period = pacePeriod_;
    }
    Tick();
    // Counts from the previous due time and not from now, so delays do not add up. With a 10 ms
    // period, a first tick that takes 25 ms is followed by two ticks without a pause, due at 10
    // and 20, before the loop sleeps until 30.
    due += period;
    std::this_thread::sleep_until(due);
  }
}

void RoomMediaMixer::ReceiveLoop() {
  std::vector<pollfd> fds;
  // Two entries per member, RTP then RTCP, so entry i belongs to member i / 2: entry 5 is member
  // 2's RTCP socket.
  for (const auto& member : members_) {
    fds.push_back({member->rtpSocket(), POLLIN, 0});
    fds.push_back({member->rtcpSocket(), POLLIN, 0});
  }
  while (!stop_) {
    // The 20 ms limit lets the loop see stop_ when no traffic arrives; timeouts and interrupted
    // polls just go round again.
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) != 0) members_[i / 2]->Read(fds[i].fd);
    }
  }
}

uint32_t RoomMediaMixer::MemberSsrc(int member) const {
  return members_[static_cast<size_t>(member)]->ssrc();
}

// Returns a copy made under the lock, as the next tick replaces the record.
std::vector<int> RoomMediaMixer::MixedFor(int listener) const {
  std::lock_guard<std::mutex> hold(tickLock_);
  return members_[static_cast<size_t>(listener)]->mixedMembers();
}

int RoomMediaMixer::PeakSample() const { return peak_; }

}  // namespace testbed
