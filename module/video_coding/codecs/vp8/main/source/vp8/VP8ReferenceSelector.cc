/*
 * Works out which VP8 reference buffers the next frame may predict from and which it must refresh.
 * OnKeyFrameEncoded and EncodeFlags record the id of a sent reference; a matching OnReceivedRpsi
 * marks a buffer as established and turns the next update to the other one. After Reset or a key
 * frame, no update is forced until an acknowledgement arrives.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8ReferenceSelector.h"

#include <vpx/vp8cx.h>

#include <algorithm>

namespace tessaromedia {

VP8ReferenceSelector::VP8ReferenceSelector() { Reset(); }

void VP8ReferenceSelector::Reset() {
  updateGoldenNext_ = true;
  establishedGolden_ = false;
  receivedAck_ = false;
  lastSentRefPictureId_ = 0;
  lastSentRefUpdateTime_ = 0;
  establishedRefPictureId_ = 0;
  lastRefreshTime_ = 0;
  rtt_ = 0;
}

void VP8ReferenceSelector::SetRtt(uint32_t rttMs) { rtt_ = 90 * rttMs; }

void VP8ReferenceSelector::OnReceivedRpsi(uint64_t pictureId) {
  // Only the low 14 bits count, so 0x4007 acknowledges picture 7.
  if ((pictureId & 0x3fff) != (lastSentRefPictureId_ & 0x3fff)) return;
  receivedAck_ = true;
  establishedGolden_ = updateGoldenNext_;
  updateGoldenNext_ = !updateGoldenNext_;
  establishedRefPictureId_ = lastSentRefPictureId_;
}

bool VP8ReferenceSelector::OnReceivedSli(uint32_t nowTicks) {
  if (nowTicks - lastRefreshTime_ > rtt_) {
    lastRefreshTime_ = nowTicks;
    return true;
  }
  return false;
}

uint32_t VP8ReferenceSelector::UpdateInterval() const {
  return std::max(static_cast<uint32_t>(rttConfidence_ * rtt_), kMinUpdateIntervalTicks);
}

int VP8ReferenceSelector::EncodeFlags(uint32_t pictureId, bool sendRefresh, uint32_t nowTicks) {
  int flags = 0;
  if (sendRefresh && receivedAck_) {
    flags |= VP8_EFLAG_NO_REF_LAST;
    flags |= establishedGolden_ ? VP8_EFLAG_NO_REF_ARF : VP8_EFLAG_NO_REF_GF;
  }
  if (nowTicks - lastSentRefUpdateTime_ > UpdateInterval() && receivedAck_) {
    flags |= VP8_EFLAG_NO_REF_LAST;
    if (updateGoldenNext_) {
      // The buffer being refreshed is excluded from prediction, which leaves the other one as the
      // frame's only reference.
      flags |= VP8_EFLAG_FORCE_GF | VP8_EFLAG_NO_UPD_ARF | VP8_EFLAG_NO_REF_GF;
    } else {
      flags |= VP8_EFLAG_FORCE_ARF | VP8_EFLAG_NO_UPD_GF | VP8_EFLAG_NO_REF_ARF;
    }
    lastSentRefPictureId_ = pictureId;
    lastSentRefUpdateTime_ = nowTicks;
  } else {
    flags |= establishedGolden_ ? VP8_EFLAG_NO_REF_ARF : VP8_EFLAG_NO_REF_GF;
    flags |= VP8_EFLAG_NO_UPD_GF | VP8_EFLAG_NO_UPD_ARF;
  }
  return flags;
}

void VP8ReferenceSelector::OnKeyFrameEncoded(uint32_t pictureId) {
  lastSentRefPictureId_ = pictureId;
  // A key frame replaces the contents of the buffers, so earlier acknowledgements no longer
  // describe them.
  receivedAck_ = false;
}

}  // namespace tessaromedia
