#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "module/interface/module.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimator.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;
class ProcessThread;
class RtpRtcp;

// The receive-side bandwidth feedback of one channel group: collects the estimate of every
// incoming stream and, once a second (at once when the total falls below 97 % of the last report),
// hands their sum and SSRCs to the first REMB sender of the group (else its first receive module)
// for its next RTCP report. Estimates older than 2 s are dropped.
//
// Threads: UpdateBitrateEstimate from the socket and process threads, Process on the process
// thread, the list operations from API threads. The list lock is released before a module is
// called.
class VieRemb : public RemoteBitrateObserver, public Module {
 public:
  // Registers itself with `process_thread`; `clock` (null: the real-time clock) must outlive it.
  explicit VieRemb(ProcessThread* process_thread, Clock* clock = nullptr);
  ~VieRemb() override;

  void AddReceiveChannel(RtpRtcp* rtp_rtcp);
  // Also forgets the estimate of the module's remote SSRC.
  void RemoveReceiveChannel(RtpRtcp* rtp_rtcp);
  void AddRembSender(RtpRtcp* rtp_rtcp);
  void RemoveRembSender(RtpRtcp* rtp_rtcp);
  bool InUse() const;

  // RemoteBitrateObserver
  void UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) override;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  VieRemb(const VieRemb&) = delete;
  VieRemb& operator=(const VieRemb&) = delete;

 private:
  ProcessThread* const process_thread_;
  Clock* const clock_;
  std::unique_ptr<CriticalSectionWrapper> list_crit_;
  std::atomic<int64_t> last_remb_time_;
  int last_send_bitrate_ = 0;                                              // Guarded by list_crit_.
  std::list<RtpRtcp*> receive_modules_;                                    // Guarded by list_crit_.
  std::list<RtpRtcp*> rtcp_sender_;                                        // Guarded by list_crit_.
  std::map<uint32_t, std::pair<int64_t, uint32_t>> update_time_bitrates_;  // Guarded by list_crit_.
};

}  // namespace tessaromedia
