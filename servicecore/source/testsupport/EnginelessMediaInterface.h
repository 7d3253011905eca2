/*
 * Declares a media interface whose functions can be called in any order, since no call changes
 * what a later one returns. Its single piece of state is a flag that limits the log to one line,
 * shared by the audio and video starts. No pointer, window or callback passed in is kept after the
 * call returns, so the caller may release them at once. Callers must go by the return value,
 * because output parameters are not filled in.
 */
#pragma once

#include <atomic>

#include "servicecore/source/media/ECMediaInterface.h"

// The flat media interface of a program that has no voice or video engine: every function answers
// as for an engine that was never created (-998; ECMedia_init_audio -99 and ECMedia_init_video 1,
// their uninits -99; the counts 0), so a call fails to create its audio channel and ends with the
// internal error. The first engine start logs once that media is not available. Any thread.
class EnginelessMediaInterface final : public ECMediaInterface {
 public:
  // Returns 0 although no trace follows: the path is not opened and the callback is not kept.
  int ECMedia_set_trace(const char* path, ECMediaTraceCallback callback) override;
  int ECMedia_unset_trace() override;
  // Trying again gives the same -99; only the log line is not repeated.
  int ECMedia_init_audio() override;
  int ECMedia_uninit_audio() override;
  int ECMedia_init_video() override;
  int ECMedia_uninit_video() override;
  // On return channelid is unchanged, so test the result and not the id to learn whether a channel
  // exists.
  int ECMedia_audio_create_channel(int& channelid, bool video) override;
  int ECMedia_delete_channel(int& channelid, bool video) override;
  int ECMedia_set_local_receiver(int channelid, int rtpPort, int rtcpPort) override;
  int ECMedia_audio_set_send_destination(int channelid, int rtpPort, const char* ip, int sourcePort,
                                         int rtcpPort) override;
  int ECMedia_audio_start_receive(int channelid) override;
  int ECMedia_audio_stop_receive(int channelid) override;
  int ECMedia_audio_start_send(int channelid) override;
  int ECMedia_audio_stop_send(int channelid) override;
  int ECMedia_audio_start_playout(int channelid) override;
  int ECMedia_audio_stop_playout(int channelid) override;
  // The callback is dropped at once, so nothing it captures is kept alive by this object.
  int ECMedia_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) override;
  int ECMedia_set_media_packet_timeout_cb(int channelid,
                                          ECMediaPacketTimeoutCallback callback) override;
  int ECMedia_set_send_codec_audio(int channelid, tessaromedia::CodecInst& codec) override;
  int ECMedia_set_receive_playloadType_audio(int channelid,
                                             tessaromedia::CodecInst& codec) override;
  // With a count of 0 there is no codec to choose, so code that picks one from the list must cope
  // with an empty list.
  int ECMedia_num_of_supported_codecs_audio() override;
  int ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) override;
  int ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) override;
  int ECMedia_set_AgcStatus(bool enable, int mode) override;
  int ECMedia_set_EcStatus(bool enable, int mode) override;
  int ECMedia_set_NsStatus(bool enable, int mode) override;
  int ECMedia_set_packet_timeout_noti(int channelid, int seconds) override;
  int ECMedia_set_NACK_status(int channelid, bool enable) override;
  int ECMedia_set_RTCP_status(int channelid) override;
  int ECMedia_set_loudspeaker_status(bool enable) override;
  int ECMedia_get_loudpeaker_status(bool& enabled) override;
  int ECMedia_set_mute_status(bool mute) override;
  int ECMedia_get_mute_status(bool& mute) override;
  int ECMedia_send_dtmf(int channelid, char dtmf) override;
  int ECMedia_set_send_telephone_event_payload_type(int channelid, int payloadType) override;
  // Can return 0 without an engine: it does so for any type other than null and "noNetwork".
  // Success here therefore does not show that media works.
  int ECMedia_set_network_type(int audioChannelid, int videoChannelid, const char* type) override;
  // Set the five counters before the call if they are read afterwards whatever the result.
  int ECMedia_get_network_statistic(int audioChannelid, int videoChannelid, long long* duration,
                                    long long* txBytesSim, long long* rxBytesSim,
                                    long long* txBytesWifi, long long* rxBytesWifi) override;
  // Channel -1 gets an error code of its own, so a call that never got a channel can be told from
  // one whose engine is absent.
  int ECMedia_get_media_statistics(int channelid, bool video,
                                   serphone::CallStatisticsInfo& statistics) override;
  int ECMedia_video_set_local_receiver(int channelid, int rtpPort, int rtcpPort) override;
  int ECMedia_video_set_send_destination(int channelid, const char* ip, int rtpPort,
                                         int rtcpPort) override;
  int ECMedia_video_start_receive(int channelid) override;
  int ECMedia_video_stop_receive(int channelid) override;
  int ECMedia_video_start_send(int channelid) override;
  int ECMedia_video_stop_send(int channelid) override;
  // As for audio, 0 means that there is no video codec to offer.
  int ECMedia_num_of_supported_codecs_video() override;
  int ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]) override;
  int ECMedia_set_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_get_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_set_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_get_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  // Being 0, this leaves no valid index for the device query that follows.
  int ECMedia_num_of_capture_devices() override;
  int ECMedia_get_capture_device(int index, char* name, int nameLength, char* id,
                                 int idLength) override;
  int ECMedia_num_of_capabilities(const char* id, int idLength) override;
  int ECMedia_get_capture_capability(const char* id, int idLength, int index,
                                     tessaromedia::CaptureCapability& capability) override;
  // deviceid is not written, so it cannot serve as a sign of success.
  int ECMedia_allocate_capture_device(const char* id, int idLength, int& deviceid) override;
  int ECMedia_connect_capture_device(int deviceid, int channelid) override;
  int ECMedia_getOrientation(const char* id, int& orientation) override;
  int ECMedia_set_rotate_captured_frames(int deviceid, int rotation) override;
  int ECMedia_set_local_video_window(int deviceid, void* window) override;
  int ECMedia_start_capture(int deviceid, tessaromedia::CaptureCapability capability) override;
  int ECMedia_stop_capture(int deviceid) override;
  // The window stays the caller's; nothing is attached to it that ECMedia_stop_render would have
  // to undo.
  int ECMedia_add_render(int channelid, void* window, ECMediaFrameSizeCallback callback) override;
  int ECMedia_stop_render(int channelid, int deviceid) override;
  int ECMedia_set_NACK_status_video(int channelid, bool enable) override;
  int ECMedia_set_RTCP_status_video(int channelid, int mode) override;
  int ECMedia_set_shield_mosaic_video(int channelid, bool enable) override;
  int ECMedia_set_video_conf_cb(int channelid, ECMediaVideoConferenceCallback callback) override;
  // Fails without sending and leaves transmitted alone. A caller that adds up sent bytes should do
  // so only after a successful result.
  int ECMedia_sendUDPPacket(int channelid, const void* data, int length, int& transmitted,
                            bool useRtcpSocket, uint16_t port, const char* ip) override;
  int ECMedia_setVideoConferenceFlag(int channelid, const char* selfSip, const char* destSip,
                                     const char* conferenceNo, const char* conferencePassword,
                                     int port, const char* ip) override;

 private:
  // Called by ECMedia_init_audio and ECMedia_init_video, possibly from several threads at once;
  // after the first call on an object it does nothing.
  void reportMissingOnce();

  // Goes from false to true once and is never reset. It belongs to the object, so a second object
  // logs its own line. It is atomic because the two starts may race.
  std::atomic<bool> reported_{false};
};
