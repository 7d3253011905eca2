/*
 * Sets a video channel's loss handling through the media layer, keeping no state; a member's
 * channel starts receiving, then takes the same steps as a call's.
 */
#include "servicecore/source/call/CallVideoLoss.h"

#include "servicecore/source/call/ECMediaLayer.h"

namespace {

constexpr int kVideoRtcpMode = 2;

}  // namespace

void StartVideoLossHandling(ECMediaLayer& media, int channel, bool nack) {
  media.ECML_set_shield_mosaic_video(channel, true);
  // Without NACK the channel's RTCP mode is left as it was.
  if (!nack) return;
  media.ECML_set_NACK_status_video(channel, true);
  media.ECML_set_RTCP_status_video(channel, kVideoRtcpMode);
}

void StartMemberVideoReceive(ECMediaLayer& media, int channel, bool nack) {
  media.ECML_video_start_receive(channel);
  StartVideoLossHandling(media, channel, nack);
}
