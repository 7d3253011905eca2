/*
 * Gathers bitrate estimates per SSRC and passes their sum to one RTP/RTCP module as REMB data.
 * UpdateBitrateEstimate only stores values and may bring the next report forward; Process drops
 * stale entries, adds up the rest, picks the module and calls it. The two share the time of the
 * last report, which paces the passes, and the last total, against which a fall is measured.
 */
#include "video_engine/source/VieRemb.h"

#include <algorithm>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/ProcessThread.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr int64_t kRembSendIntervallMs = 1000;
// Compared with a strict "greater than", so an estimate exactly 2000 ms old still counts.
constexpr int64_t kRembTimeOutThresholdMs = 2000;
// After a total of 500000 the limit is 485000, and only a new total below that brings the report
// forward.
constexpr int kRembDecreaseThresholdPercent = 97;
}  // namespace

VieRemb::VieRemb(ProcessThread* process_thread, Clock* clock)
    : process_thread_(process_thread),
      clock_(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      list_crit_(CriticalSectionWrapper::CreateCriticalSection()),
      last_remb_time_(clock_->MillisecondTimestamp()) {
  // Registered last, when the members are ready, because the process thread may call in from here
  // on. Without a process thread the owner has to call Process itself.
  if (process_thread_ != nullptr) process_thread_->RegisterModule(this);
}

VieRemb::~VieRemb() {
  // Comes before the members are destroyed, so that the process thread stops calling first.
  if (process_thread_ != nullptr) process_thread_->DeRegisterModule(this);
}

void VieRemb::AddReceiveChannel(RtpRtcp* rtp_rtcp) {
  Trace::Add(kLevelStateInfo, kModuleVideo, -1, "VieRemb::AddReceiveChannel(%p)",
             static_cast<void*>(rtp_rtcp));
  CriticalSectionScoped lock(list_crit_.get());
  // A repeated module keeps its single entry and its place; the place matters because the front
  // one stands in when there is no REMB sender.
  if (std::find(receive_modules_.begin(), receive_modules_.end(), rtp_rtcp) !=
      receive_modules_.end()) {
    return;
  }
  Trace::Add(kLevelInfo, kModuleVideo, -1, "AddRembChannel");
  receive_modules_.push_back(rtp_rtcp);
}

void VieRemb::RemoveReceiveChannel(RtpRtcp* rtp_rtcp) {
  Trace::Add(kLevelStateInfo, kModuleVideo, -1, "VieRemb::RemoveReceiveChannel(%p)",
             static_cast<void*>(rtp_rtcp));
  CriticalSectionScoped lock(list_crit_.get());
  // The module is called here, so it must be non-null and still alive. Only the SSRC it reports
  // now is forgotten; an estimate under an earlier SSRC stays until it times out in Process.
  const uint32_t ssrc = rtp_rtcp->RemoteSSRC();
  receive_modules_.remove(rtp_rtcp);
  update_time_bitrates_.erase(ssrc);
}

void VieRemb::AddRembSender(RtpRtcp* rtp_rtcp) {
  Trace::Add(kLevelStateInfo, kModuleVideo, -1, "VieRemb::AddRembSender(%p)",
             static_cast<void*>(rtp_rtcp));
  CriticalSectionScoped lock(list_crit_.get());
  if (std::find(rtcp_sender_.begin(), rtcp_sender_.end(), rtp_rtcp) != rtcp_sender_.end()) return;
  rtcp_sender_.push_back(rtp_rtcp);
}

void VieRemb::RemoveRembSender(RtpRtcp* rtp_rtcp) {
  Trace::Add(kLevelStateInfo, kModuleVideo, -1, "VieRemb::RemoveRembSender(%p)",
             static_cast<void*>(rtp_rtcp));
  CriticalSectionScoped lock(list_crit_.get());
  // Does nothing for a module that was not added. When the front sender goes, the next one in the
  // order of adding takes over.
  rtcp_sender_.remove(rtp_rtcp);
}

bool VieRemb::InUse() const {
  CriticalSectionScoped lock(list_crit_.get());
  return !receive_modules_.empty() || !rtcp_sender_.empty();
}

void VieRemb::UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) {
  Trace::Add(kLevelStream, kModuleVideo, -1,
             "VieRemb::UpdateBitrateEstimate(ssrc: %u, bitrate: %u)", ssrc, bitrate);
  CriticalSectionScoped lock(list_crit_.get());
  const int64_t now = clock_->MillisecondTimestamp();
  auto it = update_time_bitrates_.find(ssrc);
  if (it == update_time_bitrates_.end()) {
    // A new stream is entered with its own bitrate, so the difference below is zero and its
    // arrival never brings a report forward.
    it = update_time_bitrates_.emplace(ssrc, std::make_pair(now, bitrate)).first;
  }
  // Swaps this stream's old share of the last total for the new one: 500000 with a stream falling
  // from 300000 to 180000 gives 380000, below the limit of 485000.
  const int new_total =
      last_send_bitrate_ - static_cast<int>(it->second.second) + static_cast<int>(bitrate);
  if (new_total < last_send_bitrate_ * kRembDecreaseThresholdPercent / 100) {
    // Backdating the last report makes TimeUntilNextProcess return 0 or less and lets the next
    // Process through its interval check, so the sending stays in Process.
    last_remb_time_ = now - kRembSendIntervallMs;
  }
  it->second = std::make_pair(now, bitrate);
}

int32_t VieRemb::ChangeUniqueId(int32_t /*id*/) { return 0; }

int32_t VieRemb::TimeUntilNextProcess() {
  // Zero or negative once a report is due: 400 ms after the last one it returns 600, after 1500 ms
  // it returns -500.
  return static_cast<int32_t>(last_remb_time_ + kRembSendIntervallMs -
                              clock_->MillisecondTimestamp());
}

int32_t VieRemb::Process() {
  const int64_t now = clock_->MillisecondTimestamp();
  if (now - last_remb_time_ < kRembSendIntervallMs) return 0;
  // Set before the estimates are looked at, so a pass with nothing to report also waits a full
  // interval.
  last_remb_time_ = now;

  RtpRtcp* sender = nullptr;
  uint32_t total_bitrate = 0;
  std::vector<uint32_t> ssrcs;
  {
    CriticalSectionScoped lock(list_crit_.get());
    if (update_time_bitrates_.empty()) return 0;
    for (auto it = update_time_bitrates_.begin(); it != update_time_bitrates_.end();) {
      if (clock_->MillisecondTimestamp() - it->second.first > kRembTimeOutThresholdMs) {
        // erase returns the next entry, which keeps the iterator valid while the map shrinks.
        it = update_time_bitrates_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [ssrc, time_bitrate] : update_time_bitrates_) {
      total_bitrate += time_bitrate.second;
      ssrcs.push_back(ssrc);  // the map keeps them ascending
    }
    // A registered REMB sender takes precedence; with both lists empty the pointer stays null and
    // nothing is sent.
    if (!rtcp_sender_.empty()) {
      sender = rtcp_sender_.front();
    } else if (!receive_modules_.empty()) {
      sender = receive_modules_.front();
    }
    // The base for the next comparison in UpdateBitrateEstimate; it becomes 0 when all estimates
    // have expired.
    last_send_bitrate_ = static_cast<int>(total_bitrate);
  }
  // A pass whose estimates all timed out has nothing to report.
  if (sender != nullptr && !ssrcs.empty()) {
    // Works on local copies, since the list lock has already been released.
    sender->SetREMBData(total_bitrate, static_cast<uint8_t>(ssrcs.size()), ssrcs.data());
  }
  return 0;
}

}  // namespace tessaromedia
