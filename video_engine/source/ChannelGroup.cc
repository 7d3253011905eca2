/*
 * Keeps the set of channel ids that share one bandwidth group and owns the REMB, bitrate
 * controller and estimator they use. The estimator is built on the REMB object, and
 * SetChannelRembStatus decides which channels' RTP modules that object works with. The getters
 * lend raw pointers that end with the group.
 */
#include "video_engine/source/ChannelGroup.h"

#include <cassert>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"
#include "system_wrappers/interface/Clock.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/VieRemb.h"

namespace tessaromedia {

// remb_ has to be declared before remote_bitrate_estimator_ in the class, because members are
// built in that order and the estimator is given its pointer.
ChannelGroup::ChannelGroup(ProcessThread* process_thread)
    : remb_(std::make_unique<VieRemb>(process_thread)),
      bitrate_controller_(BitrateController::CreateBitrateController(Clock::GetRealTimeClock(),
                                                                     /*enforceMinBitrate=*/true)),
      remote_bitrate_estimator_(std::make_unique<RemoteBitrateEstimatorImpl>(remb_.get())) {}

ChannelGroup::~ChannelGroup() {
  assert(channels_.empty());
  assert(!remb_->InUse());
  // The estimator goes before remb_, whose raw pointer it was given.
  channels_.clear();
  remote_bitrate_estimator_.reset();
  bitrate_controller_.reset();
  remb_.reset();
}

void ChannelGroup::AddChannel(int channel_id) { channels_.insert(channel_id); }

void ChannelGroup::RemoveChannel(int channel_id, unsigned int remote_ssrc) {
  channels_.erase(channel_id);
  remote_bitrate_estimator_->RemoveStream(remote_ssrc);
}

bool ChannelGroup::HasChannel(int channel_id) { return channels_.count(channel_id) != 0; }

bool ChannelGroup::Empty() { return channels_.empty(); }

BitrateController* ChannelGroup::GetBitrateController() { return bitrate_controller_.get(); }

RemoteBitrateEstimator* ChannelGroup::GetRemoteBitrateEstimator() {
  return remote_bitrate_estimator_.get();
}

bool ChannelGroup::SetChannelRembStatus(int /*channel_id*/, bool sender, bool receiver,
                                        ViEChannel* channel, ViEEncoder* /*encoder*/) {
  if (sender || receiver) {
    // A refusal returns before either REMB list is touched.
    if (!channel->EnableRemb(true)) return false;
  } else {
    channel->EnableRemb(false);
  }
  RtpRtcp* rtp_module = channel->RtpRtcpModule();
  // The two roles are set independently: sender true with receiver false adds the module as a
  // sender and removes it as a receiver.
  if (sender) {
    remb_->AddRembSender(rtp_module);
  } else {
    remb_->RemoveRembSender(rtp_module);
  }
  if (receiver) {
    remb_->AddReceiveChannel(rtp_module);
  } else {
    remb_->RemoveReceiveChannel(rtp_module);
  }
  return true;
}

}  // namespace tessaromedia
