/*
 * Answers the media calls with fixed codes and touches no device, socket or channel. Results
 * depend on arguments in two places only, the network type and the statistics channel. Output
 * parameters are left as the caller passed them, and callbacks are dropped rather than stored. The
 * two engine starts go through reportMissingOnce, which holds the only state, so the calls may
 * come in any order.
 */
#include "servicecore/source/testsupport/EnginelessMediaInterface.h"

#include <cstring>

#include "servicecore/source/CoreLog.h"


void EnginelessMediaInterface::reportMissingOnce() {
  // exchange sets the flag and returns its old value in one step, so of several threads arriving
  // together only the one that sees false goes on to log.
  if (reported_.exchange(true)) return;
  SERPHONE_LOG("media engine not available: calls cannot carry voice or video\n");
}

// Reports success although nothing will be traced, so a caller that sets up tracing first is not
// stopped here.
int EnginelessMediaInterface::ECMedia_set_trace(const char*, ECMediaTraceCallback) { return 0; }
int EnginelessMediaInterface::ECMedia_unset_trace() { return 0; }
// The report comes from the start functions because they are where an engine would first be
// needed; whichever of audio or video is started first logs it for both.
int EnginelessMediaInterface::ECMedia_init_audio() {
  reportMissingOnce();
  return kNoInterface;
}
// No report here: undoing a start that failed says nothing new.
int EnginelessMediaInterface::ECMedia_uninit_audio() { return kNoInterface; }
// Video fails with a code of its own, not the one audio gives, so a caller cannot compare both
// starts with the same value.
int EnginelessMediaInterface::ECMedia_init_video() {
  reportMissingOnce();
  return kVideoEngineNotCreated;
}
int EnginelessMediaInterface::ECMedia_uninit_video() { return kNoInterface; }
// channelid is not written, so after this failure it still holds whatever the caller put there and
// names no channel.
int EnginelessMediaInterface::ECMedia_audio_create_channel(int&, bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_delete_channel(int&, bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_local_receiver(int, int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_audio_set_send_destination(int, int, const char*, int, int) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_audio_start_receive(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_audio_stop_receive(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_audio_start_send(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_audio_stop_send(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_audio_start_playout(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_audio_stop_playout(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_dtmf_cb(int, ECMediaDtmfCallback) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_media_packet_timeout_cb(int,
                                                                  ECMediaPacketTimeoutCallback) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_set_send_codec_audio(int, tessaromedia::CodecInst&) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_set_receive_playloadType_audio(int,
                                                                     tessaromedia::CodecInst&) {
  return kNoEngine;
}
// A count of 0 keeps a loop over the codecs from running, so the list function below is reached
// only by a caller that skips the count.
int EnginelessMediaInterface::ECMedia_num_of_supported_codecs_audio() { return 0; }
int EnginelessMediaInterface::ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst[]) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_set_VAD_status(int, int, bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_AgcStatus(bool, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_EcStatus(bool, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_NsStatus(bool, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_packet_timeout_noti(int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_NACK_status(int, bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_RTCP_status(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_loudspeaker_status(bool) { return kNoEngine; }
// The bool is not written: a caller that ignores the result reads back its own initial value.
int EnginelessMediaInterface::ECMedia_get_loudpeaker_status(bool&) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_mute_status(bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_get_mute_status(bool&) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_send_dtmf(int, char) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_send_telephone_event_payload_type(int, int) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_set_network_type(int, int, const char* type) {
  // Null is tested first because strcmp must not be given a null pointer. The comparison is exact,
  // so "noNetwork" gives kNoInterface while "wifi", "nonetwork" or an empty string gives 0.
  if (!type || std::strcmp(type, "noNetwork") == 0) return kNoInterface;
  return 0;  // no engine to tell
}
// None of the five counters is written, not even with zero.
int EnginelessMediaInterface::ECMedia_get_network_statistic(int, int, long long*, long long*,
                                                            long long*, long long*, long long*) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_get_media_statistics(int channelid, bool,
                                                           serphone::CallStatisticsInfo&) {
  // The channel is checked before the engine: -1 gives kBadStatisticsChannel, while 0 or 5 gives
  // kNoEngine. The statistics are left untouched in both cases.
  return channelid == -1 ? kBadStatisticsChannel : kNoEngine;
}
int EnginelessMediaInterface::ECMedia_video_set_local_receiver(int, int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_video_set_send_destination(int, const char*, int, int) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_video_start_receive(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_video_stop_receive(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_video_start_send(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_video_stop_send(int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_num_of_supported_codecs_video() { return 0; }
int EnginelessMediaInterface::ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec[]) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_set_send_codec_video(int, tessaromedia::VideoCodec&) {
  return kNoEngine;
}
// The codec is left as passed, so it must not be taken for the one in use after this call.
int EnginelessMediaInterface::ECMedia_get_send_codec_video(int, tessaromedia::VideoCodec&) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_set_receive_codec_video(int, tessaromedia::VideoCodec&) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_get_receive_codec_video(int, tessaromedia::VideoCodec&) {
  return kNoEngine;
}
// No capture devices are listed even when the machine has a camera, since none is looked for.
int EnginelessMediaInterface::ECMedia_num_of_capture_devices() { return 0; }
int EnginelessMediaInterface::ECMedia_get_capture_device(int, char*, int, char*, int) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_num_of_capabilities(const char*, int) { return 0; }
int EnginelessMediaInterface::ECMedia_get_capture_capability(const char*, int, int,
                                                             tessaromedia::CaptureCapability&) {
  return kNoEngine;
}
// deviceid keeps the caller's value. The later capture functions ignore the id they are given and
// fail alike, whatever it holds.
int EnginelessMediaInterface::ECMedia_allocate_capture_device(const char*, int, int&) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_connect_capture_device(int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_getOrientation(const char*, int&) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_rotate_captured_frames(int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_local_video_window(int, void*) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_start_capture(int, tessaromedia::CaptureCapability) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_stop_capture(int) { return kNoEngine; }
// The window is neither drawn to nor remembered, and the frame size callback is never called.
int EnginelessMediaInterface::ECMedia_add_render(int, void*, ECMediaFrameSizeCallback) {
  return kNoEngine;
}
int EnginelessMediaInterface::ECMedia_stop_render(int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_NACK_status_video(int, bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_RTCP_status_video(int, int) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_shield_mosaic_video(int, bool) { return kNoEngine; }
int EnginelessMediaInterface::ECMedia_set_video_conf_cb(int, ECMediaVideoConferenceCallback) {
  return kNoEngine;
}
// Nothing is sent and transmitted is not set, so the bytes sent must not be read from it after
// this failure.
int EnginelessMediaInterface::ECMedia_sendUDPPacket(int, const void*, int, int&, bool, uint16_t,
                                                    const char*) {
  return kNoEngine;
}
// The strings are not read, so null pointers make no difference here.
int EnginelessMediaInterface::ECMedia_setVideoConferenceFlag(int, const char*, const char*,
                                                             const char*, const char*, int,
                                                             const char*) {
  return kNoEngine;
}
