/*
 * Forwards media calls for audio, video, capture devices, rendering, DTMF and statistics to the
 * `media_` member, and hands its int result back unchanged. Each `ECML_` method calls the
 * `ECMedia_` method with the same suffix. Arguments pass straight through except in the VAD and
 * network type setters, which translate a bool before the call. Nothing here checks arguments,
 * remembers channel or device ids, or enforces call order, so callers must keep the ids they
 * obtain and act on every returned code themselves.
 */
#include "servicecore/source/call/ECMediaLayer.h"

namespace {

// Fixed mode passed on every VAD status call. Callers choose only the bool, so changing this value
// affects every channel set through this layer.
constexpr int kVadMode = 3;
// A string literal has static storage, so the pointer handed to the media call stays valid after
// the setter returns.
constexpr const char* kWifi = "wifi";

}  // namespace

// `path` and `callback` are forwarded as received. No copy of the path is made here, so this layer
// does nothing to extend the lifetime of the caller's buffer.
int ECMediaLayer::ECML_set_trace(const char* path, ECMediaTraceCallback callback) {
  return media_.ECMedia_set_trace(path, callback);
}

int ECMediaLayer::ECML_unset_trace() { return media_.ECMedia_unset_trace(); }

int ECMediaLayer::ECML_init_audio() { return media_.ECMedia_init_audio(); }

int ECMediaLayer::ECML_uninit_audio() { return media_.ECMedia_uninit_audio(); }

// `channelid` is a non-const reference passed on to the media call, so whatever that call writes
// there reaches the caller directly. Read it after checking the return code, because this layer
// does not reset it on failure.
int ECMediaLayer::ECML_audio_create_channel(int& channelid, bool video) {
  return media_.ECMedia_audio_create_channel(channelid, video);
}

// Takes the id by reference as well, so the caller's variable itself is exposed to the media call.
// Pass a real int variable, not a constant or temporary, and copy the id first if the old value is
// still needed afterwards, for example in a log line.
int ECMediaLayer::ECML_delete_channel(int& channelid, bool video) {
  return media_.ECMedia_delete_channel(channelid, video);
}

int ECMediaLayer::ECML_set_local_receiver(int channelid, int rtpPort, int rtcpPort) {
  return media_.ECMedia_set_local_receiver(channelid, rtpPort, rtcpPort);
}

// Argument order differs from the video counterpart: here the RTP port comes before the address,
// and a source port sits between the address and the RTCP port. Keep the order when editing, since
// swapping two of the int ports would still compile.
int ECMediaLayer::ECML_audio_set_send_destination(int channelid, int rtpPort, const char* ip,
                                                  int sourcePort, int rtcpPort) {
  return media_.ECMedia_audio_set_send_destination(channelid, rtpPort, ip, sourcePort, rtcpPort);
}

int ECMediaLayer::ECML_audio_start_receive(int channelid) {
  return media_.ECMedia_audio_start_receive(channelid);
}

int ECMediaLayer::ECML_audio_stop_receive(int channelid) {
  return media_.ECMedia_audio_stop_receive(channelid);
}

int ECMediaLayer::ECML_audio_start_send(int channelid) {
  return media_.ECMedia_audio_start_send(channelid);
}

int ECMediaLayer::ECML_audio_stop_send(int channelid) {
  return media_.ECMedia_audio_stop_send(channelid);
}

int ECMediaLayer::ECML_audio_start_playout(int channelid) {
  return media_.ECMedia_audio_start_playout(channelid);
}

int ECMediaLayer::ECML_audio_stop_playout(int channelid) {
  return media_.ECMedia_audio_stop_playout(channelid);
}

// The codec is a non-const reference, so the media call works on the caller's own object and not
// on a copy held here.
int ECMediaLayer::ECML_set_send_codec_audio(int channelid, tessaromedia::CodecInst& codec) {
  return media_.ECMedia_set_send_codec_audio(channelid, codec);
}

int ECMediaLayer::ECML_set_receive_playloadType_audio(int channelid,
                                                      tessaromedia::CodecInst& codec) {
  return media_.ECMedia_set_receive_playloadType_audio(channelid, codec);
}

int ECMediaLayer::ECML_num_of_supported_codecs_audio() {
  return media_.ECMedia_num_of_supported_codecs_audio();
}

// An array parameter is really a pointer, so no length travels with it and no bound is checked
// here. The caller must supply enough room for the entries written; the matching count method is
// the available way to ask for a number beforehand.
int ECMediaLayer::ECML_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) {
  return media_.ECMedia_get_supported_codecs_audio(codecs);
}

int ECMediaLayer::ECML_init_video() { return media_.ECMedia_init_video(); }

int ECMediaLayer::ECML_uninit_video() { return media_.ECMedia_uninit_video(); }

int ECMediaLayer::ECML_video_set_local_receiver(int channelid, int rtpPort, int rtcpPort) {
  return media_.ECMedia_video_set_local_receiver(channelid, rtpPort, rtcpPort);
}

// The address comes before both ports here and there is no source port, unlike the audio version,
// so an argument list cannot be carried over from one to the other.
int ECMediaLayer::ECML_video_set_send_destination(int channelid, const char* ip, int rtpPort,
                                                  int rtcpPort) {
  return media_.ECMedia_video_set_send_destination(channelid, ip, rtpPort, rtcpPort);
}

int ECMediaLayer::ECML_video_start_receive(int channelid) {
  return media_.ECMedia_video_start_receive(channelid);
}

int ECMediaLayer::ECML_video_stop_receive(int channelid) {
  return media_.ECMedia_video_stop_receive(channelid);
}

int ECMediaLayer::ECML_video_start_send(int channelid) {
  return media_.ECMedia_video_start_send(channelid);
}

int ECMediaLayer::ECML_video_stop_send(int channelid) {
  return media_.ECMedia_video_stop_send(channelid);
}

int ECMediaLayer::ECML_set_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) {
  return media_.ECMedia_set_send_codec_video(channelid, codec);
}

int ECMediaLayer::ECML_get_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) {
  return media_.ECMedia_get_send_codec_video(channelid, codec);
}

int ECMediaLayer::ECML_set_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) {
  return media_.ECMedia_set_receive_codec_video(channelid, codec);
}

int ECMediaLayer::ECML_get_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) {
  return media_.ECMedia_get_receive_codec_video(channelid, codec);
}

int ECMediaLayer::ECML_num_of_supported_codecs_video() {
  return media_.ECMedia_num_of_supported_codecs_video();
}

// As with the audio list, only a pointer is passed and the capacity stays the caller's
// responsibility.
int ECMediaLayer::ECML_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]) {
  return media_.ECMedia_get_supported_codecs_video(codecs);
}

int ECMediaLayer::ECML_set_local_video_window(int deviceid, void* window) {
  return media_.ECMedia_set_local_video_window(deviceid, window);
}

int ECMediaLayer::ECML_add_render(int channelid, void* window, ECMediaFrameSizeCallback callback) {
  return media_.ECMedia_add_render(channelid, window, callback);
}

int ECMediaLayer::ECML_stop_render(int channelid, int deviceid) {
  return media_.ECMedia_stop_render(channelid, deviceid);
}

int ECMediaLayer::ECML_num_of_capture_devices() { return media_.ECMedia_num_of_capture_devices(); }

// Each output buffer travels with its own length, `name` with `nameLength` and `id` with
// `idLength`. The two lengths are plain ints, so exchanging them would compile but describe the
// wrong buffers.
int ECMediaLayer::ECML_get_capture_device(int index, char* name, int nameLength, char* id,
                                          int idLength) {
  return media_.ECMedia_get_capture_device(index, name, nameLength, id, idLength);
}

int ECMediaLayer::ECML_num_of_capabilities(const char* id, int idLength) {
  return media_.ECMedia_num_of_capabilities(id, idLength);
}

// Here `id` is an input, whereas the device lookup above takes it as a writable buffer. The
// selected entry comes back through the `capability` reference.
int ECMediaLayer::ECML_get_capture_capability(const char* id, int idLength, int index,
                                              tessaromedia::CaptureCapability& capability) {
  return media_.ECMedia_get_capture_capability(id, idLength, index, capability);
}

// The int `deviceid` is delivered by reference and is distinct from the string `id`. The connect,
// start and stop capture methods take the int form.
int ECMediaLayer::ECML_allocate_capture_device(const char* id, int idLength, int& deviceid) {
  return media_.ECMedia_allocate_capture_device(id, idLength, deviceid);
}

int ECMediaLayer::ECML_connect_capture_device(int deviceid, int channelid) {
  return media_.ECMedia_connect_capture_device(deviceid, channelid);
}

// `capability` is taken by value, so the caller's copy cannot be altered by this call.
int ECMediaLayer::ECML_start_capture(int deviceid, tessaromedia::CaptureCapability capability) {
  return media_.ECMedia_start_capture(deviceid, capability);
}

int ECMediaLayer::ECML_stop_capture(int deviceid) { return media_.ECMedia_stop_capture(deviceid); }

int ECMediaLayer::ECML_set_loudspeaker_status(bool enable) {
  return media_.ECMedia_set_loudspeaker_status(enable);
}

int ECMediaLayer::ECML_get_loudpeaker_status(bool& enabled) {
  return media_.ECMedia_get_loudpeaker_status(enabled);
}

int ECMediaLayer::ECML_set_mute_status(bool mute) { return media_.ECMedia_set_mute_status(mute); }

int ECMediaLayer::ECML_get_mute_status(bool& mute) { return media_.ECMedia_get_mute_status(mute); }

int ECMediaLayer::ECML_set_AgcStatus(bool enable, int mode) {
  return media_.ECMedia_set_AgcStatus(enable, mode);
}

int ECMediaLayer::ECML_set_EcStatus(bool enable, int mode) {
  return media_.ECMedia_set_EcStatus(enable, mode);
}

int ECMediaLayer::ECML_set_NsStatus(bool enable, int mode) {
  return media_.ECMedia_set_NsStatus(enable, mode);
}

// The flag is inverted on the way down: `vadWanted` true calls the media method with mode 3 and
// false, while `vadWanted` false calls it with mode 3 and true. Removing the negation would
// reverse the meaning for every caller.
int ECMediaLayer::ECML_set_VAD_status(int channelid, bool vadWanted) {
  return media_.ECMedia_set_VAD_status(channelid, kVadMode, !vadWanted);
}

// The results travel through five raw pointers that are forwarded without a null check. The four
// byte counters share one type, so their order, sent then received for Sim and the same pair for
// Wifi, must match at both ends.
int ECMediaLayer::ECML_get_network_statistic(int audioChannelid, int videoChannelid,
                                             long long* duration, long long* txBytesSim,
                                             long long* rxBytesSim, long long* txBytesWifi,
                                             long long* rxBytesWifi) {
  return media_.ECMedia_get_network_statistic(audioChannelid, videoChannelid, duration, txBytesSim,
                                              rxBytesSim, txBytesWifi, rxBytesWifi);
}

int ECMediaLayer::ECML_get_media_statistics(int channelid, bool video,
                                            serphone::CallStatisticsInfo& statistics) {
  return media_.ECMedia_get_media_statistics(channelid, video, statistics);
}

int ECMediaLayer::ECML_send_dtmf(int channelid, char dtmf) {
  return media_.ECMedia_send_dtmf(channelid, dtmf);
}

int ECMediaLayer::ECML_set_send_telephone_event_payload_type(int channelid, int payloadType) {
  return media_.ECMedia_set_send_telephone_event_payload_type(channelid, payloadType);
}

int ECMediaLayer::ECML_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) {
  return media_.ECMedia_set_dtmf_cb(channelid, callback);
}

int ECMediaLayer::ECML_set_packet_timeout_noti(int channelid, int seconds) {
  return media_.ECMedia_set_packet_timeout_noti(channelid, seconds);
}

int ECMediaLayer::ECML_set_media_packet_timeout_cb(int channelid,
                                                   ECMediaPacketTimeoutCallback callback) {
  return media_.ECMedia_set_media_packet_timeout_cb(channelid, callback);
}

int ECMediaLayer::ECML_set_NACK_status(int channelid, bool enable) {
  return media_.ECMedia_set_NACK_status(channelid, enable);
}

int ECMediaLayer::ECML_set_RTCP_status(int channelid) {
  return media_.ECMedia_set_RTCP_status(channelid);
}

// Turns the bool into the string argument of the media call: true selects `kWifi`, false the empty
// literal. Both are static strings, so a valid pointer is passed in either case, never null. The
// audio and video ids go down together in one call.
int ECMediaLayer::ECML_set_network_type(int audioChannelid, int videoChannelid, bool wifi) {
  return media_.ECMedia_set_network_type(audioChannelid, videoChannelid, wifi ? kWifi : "");
}

int ECMediaLayer::ECML_getOrientation(const char* id, int& orientation) {
  return media_.ECMedia_getOrientation(id, orientation);
}

int ECMediaLayer::ECML_set_rotate_captured_frames(int deviceid, int rotation) {
  return media_.ECMedia_set_rotate_captured_frames(deviceid, rotation);
}

int ECMediaLayer::ECML_set_NACK_status_video(int channelid, bool enable) {
  return media_.ECMedia_set_NACK_status_video(channelid, enable);
}

// The video form takes an explicit `mode`, while the audio form takes only a channel id.
int ECMediaLayer::ECML_set_RTCP_status_video(int channelid, int mode) {
  return media_.ECMedia_set_RTCP_status_video(channelid, mode);
}

int ECMediaLayer::ECML_set_shield_mosaic_video(int channelid, bool enable) {
  return media_.ECMedia_set_shield_mosaic_video(channelid, enable);
}

int ECMediaLayer::ECML_set_video_conf_cb(int channelid, ECMediaVideoConferenceCallback callback) {
  return media_.ECMedia_set_video_conf_cb(channelid, callback);
}

// `transmitted` is an output separate from the return value, which remains the media call's own
// code. `port` is a `uint16_t`, so a larger int argument would be narrowed modulo 65536 before
// reaching this method: 65537 would arrive as 1.
int ECMediaLayer::ECML_sendUDPPacket(int channelid, const void* data, int length, int& transmitted,
                                     bool useRtcpSocket, uint16_t port, const char* ip) {
  return media_.ECMedia_sendUDPPacket(channelid, data, length, transmitted, useRtcpSocket, port,
                                      ip);
}

// Four neighbouring parameters are all `const char*`, so the compiler cannot detect a swapped
// pair; keep their order identical in the declaration, here and at call sites.
int ECMediaLayer::ECML_setVideoConferenceFlag(int channelid, const char* selfSip,
                                              const char* destSip, const char* conferenceNo,
                                              const char* conferencePassword, int port,
                                              const char* ip) {
  return media_.ECMedia_setVideoConferenceFlag(channelid, selfSip, destSip, conferenceNo,
                                               conferencePassword, port, ip);
}
