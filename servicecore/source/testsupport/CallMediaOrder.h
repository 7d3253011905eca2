#pragma once

#include <string>
#include <vector>

// What a call's media start looks like at the media seam, for tests: the voice start in its order
// (the video start goes between the VAD and the audio receive), and the names of recorded media
// calls.

inline const std::vector<std::string> kVoiceStartOrder = {"ECMedia_set_dtmf_cb",
                                                          "ECMedia_set_media_packet_timeout_cb",
                                                          "ECMedia_set_network_type",
                                                          "ECMedia_set_send_codec_audio",
                                                          "ECMedia_set_receive_playloadType_audio",
                                                          "ECMedia_audio_set_send_destination",
                                                          "ECMedia_set_VAD_status",
                                                          "ECMedia_audio_start_receive",
                                                          "ECMedia_audio_start_send",
                                                          "ECMedia_set_NACK_status",
                                                          "ECMedia_set_RTCP_status",
                                                          "ECMedia_audio_start_playout"};

inline const std::vector<std::string> kVideoStartOrder = {
    "ECMedia_allocate_capture_device", "ECMedia_connect_capture_device",
    "ECMedia_getOrientation",          "ECMedia_set_rotate_captured_frames",
    "ECMedia_start_capture",           "ECMedia_set_send_codec_video",
    "ECMedia_set_receive_codec_video", "ECMedia_video_set_send_destination",
    "ECMedia_video_start_receive",     "ECMedia_video_start_send",
    "ECMedia_set_shield_mosaic_video", "ECMedia_set_NACK_status_video",
    "ECMedia_set_RTCP_status_video"};

// The voice start with the video start in its place.
inline std::vector<std::string> VideoCallStartOrder() {
  constexpr long kBeforeAudioReceive = 7;
  std::vector<std::string> order(kVoiceStartOrder.begin(),
                                 kVoiceStartOrder.begin() + kBeforeAudioReceive);
  order.insert(order.end(), kVideoStartOrder.begin(), kVideoStartOrder.end());
  order.insert(order.end(), kVoiceStartOrder.begin() + kBeforeAudioReceive, kVoiceStartOrder.end());
  return order;
}

// The names of the recorded calls from the first one named `from` on, without their arguments.
inline std::vector<std::string> MediaNamesFrom(const std::vector<std::string>& calls,
                                               const std::string& from) {
  std::vector<std::string> names;
  bool started = false;
  for (const std::string& call : calls) {
    const std::string name = call.substr(0, call.find('('));
    started = started || name == from;
    if (started) names.push_back(name);
  }
  return names;
}
