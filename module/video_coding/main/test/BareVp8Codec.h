/*
 * Runs I420 pictures through a libvpx VP8 encoder and compressed frames through a libvpx VP8
 * decoder, each on one thread. Constructors open the codec contexts and destructors close them, so
 * each object is the sole owner of its context. The encoder adds its output sizes to a running
 * total and can hold on to the latest frame, in a form the decoder takes. The decoder drops the
 * pixels and counts the pictures that come out.
 */
#pragma once

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "platform/media/I420Size.h"

// libvpx's VP8 encoder and decoder called directly, configured as the coding module's VP8
// wrapper configures them: what benchmarks set the module's cost against.
namespace tessaromedia::test {

struct BareVp8Encoder {
  explicit BareVp8Encoder(const VideoCodec& codec) {
    // Fills the whole struct with libvpx's defaults, so it has to run before the assignments below
    // or it would overwrite them.
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
    config.g_w = codec.width;
    config.g_h = codec.height;
    config.rc_target_bitrate = codec.startBitrate;
    // Timestamps count 90 kHz ticks, so the 3000 ticks that Encode gives each picture are 1/30 s.
    config.g_timebase = {1, 90000};
    config.g_error_resilient = 1;
    // Without lookahead a picture's frame can be fetched right after its own vpx_codec_encode
    // call.
    config.g_lag_in_frames = 0;
    config.g_threads = 1;
    // Lets the rate control skip a picture when its buffer runs low; Encode then finds no frame
    // packet.
    config.rc_dropframe_thresh = 30;
    config.rc_end_usage = VPX_CBR;
    config.g_pass = VPX_RC_ONE_PASS;
    config.rc_resize_allowed = 0;
    config.rc_min_quantizer = 8;
    config.rc_max_quantizer = 56;
    config.rc_undershoot_pct = 100;
    config.rc_overshoot_pct = 15;
    // The three buffer levels are in milliseconds of data at the target bitrate.
    config.rc_buf_initial_sz = 500;
    config.rc_buf_optimal_sz = 600;
    config.rc_buf_sz = 1000;
    config.kf_mode = VPX_KF_AUTO;
    config.kf_max_dist = 30;
    vpx_codec_enc_init(&context, vpx_codec_vp8_cx(), &config, 0);
    vpx_codec_control(&context, VP8E_SET_STATIC_THRESHOLD, 800);
    vpx_codec_control(&context, VP8E_SET_CPUUSED, -6);
    vpx_codec_control(&context, VP8E_SET_TOKEN_PARTITIONS, VP8_ONE_TOKENPARTITION);
    vpx_codec_control(&context, VP8E_SET_NOISE_SENSITIVITY, 0);
    image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, codec.width, codec.height, 1);
  }
  ~BareVp8Encoder() {
    vpx_img_free(image);
    vpx_codec_destroy(&context);
  }
  BareVp8Encoder(const BareVp8Encoder&) = delete;
  BareVp8Encoder& operator=(const BareVp8Encoder&) = delete;

  // Encodes one I420 picture; with `keep`, its frame stays in `last` (empty when dropped).
  void Encode(uint8_t* picture, int width, int height) {
    // The planes are pointed into the caller's packed picture instead of copying it. At 640 × 480
    // U starts at byte 307200 and V at 384000. The strides still come from the constructor's
    // allocation, so the size passed here must be the configured one.
    image->planes[0] = picture;
    image->planes[1] = picture + width * height;
    image->planes[2] = image->planes[1] + platform::media::I420ChromaSize(width, height);
    vpx_codec_encode(&context, image, pts, 3000, 0, VPX_DL_REALTIME);
    // Advances for skipped pictures too, so the timestamps keep to real time.
    pts += 3000;
    if (keep) last.clear();
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&context, &iter)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      bytes += packet->data.frame.sz;
      if (keep) {
        // The packet's memory belongs to the encoder and holds only until it is used again, hence
        // the copy.
        const auto* data = static_cast<const uint8_t*>(packet->data.frame.buf);
        last.insert(last.end(), data, data + packet->data.frame.sz);
      }
    }
  }

  vpx_codec_enc_cfg_t config{};
  vpx_codec_ctx_t context{};
  vpx_image_t* image = nullptr;
  int64_t pts = 0;
  uint64_t bytes = 0;
  bool keep = false;
  std::vector<uint8_t> last;
};

struct BareVp8Decoder {
  BareVp8Decoder() {
    vpx_codec_dec_cfg_t cfg{};
    cfg.threads = 1;
    vpx_codec_dec_init(&context, vpx_codec_vp8_dx(), &cfg, 0);
  }
  ~BareVp8Decoder() { vpx_codec_destroy(&context); }
  BareVp8Decoder(const BareVp8Decoder&) = delete;
  BareVp8Decoder& operator=(const BareVp8Decoder&) = delete;

  void Decode(const uint8_t* data, size_t size) {
    vpx_codec_decode(&context, data, static_cast<unsigned>(size), nullptr, VPX_DL_REALTIME);
    // A null iterator starts the walk over the pictures this call produced.
    vpx_codec_iter_t iter = nullptr;
    while (vpx_codec_get_frame(&context, &iter) != nullptr) ++frames;
  }

  vpx_codec_ctx_t context{};
  uint64_t frames = 0;
};

}  // namespace tessaromedia::test
