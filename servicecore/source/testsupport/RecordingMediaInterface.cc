/*
 * Stands in for a media engine: each ECMedia_ method writes its call as one line of text and
 * returns a fixed or scripted result, without handling any real audio or video. They all end in
 * record, which looks up a scripted result, logs the line and passes it to the listener. A little
 * state lies behind them, such as channel ids, codecs, ports to refuse and callbacks, which the
 * fire methods later call as the engine would. Methods that touch state under lock_ release it
 * before calling record, because record locks the same non-recursive mutex.
 */
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "servicecore/source/call/CallActionInterface.h"

namespace {

// The id a caller holds when it has no channel: creation gives it when no voice channel is free,
// and a successful delete writes it back.
constexpr int kNoEngineChannel = -1;
constexpr int kFailed = -1;
constexpr uint32_t kCameraWidth = 640;
constexpr uint32_t kCameraHeight = 480;
constexpr uint32_t kCameraFrameRate = 15;

tessaromedia::CodecInst audioCodec(int pltype, const char* name, int plfreq, int pacsize,
                                   int channels, int rate) {
  tessaromedia::CodecInst codec;
  codec.pltype = pltype;
  // snprintf cuts a name that is too long and still ends it with a null character.
  std::snprintf(codec.plname, sizeof codec.plname, "%s", name);
  codec.plfreq = plfreq;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

tessaromedia::VideoCodec videoCodec(tessaromedia::VideoCodecType type, const char* name,
                                    uint8_t pltype, uint32_t start) {
  tessaromedia::VideoCodec codec{};
  codec.codecType = type;
  std::snprintf(codec.plName, sizeof codec.plName, "%s", name);
  codec.plType = pltype;
  codec.width = 240;
  codec.height = 320;
  codec.startBitrate = start;
  codec.minBitrate = 30;
  codec.maxBitrate = 0;
  codec.maxFramerate = 30;
  // The VP8 settings are filled in only for a VP8 codec; an H264 entry skips them.
  if (type == tessaromedia::kVideoCodecVP8) {
    codec.codecSpecific.VP8.resilience = 1;
    codec.codecSpecific.VP8.numberOfTemporalLayers = 1;
  }
  return codec;
}

// Passing a null pointer to %s is undefined, so string arguments that may be null go through here
// before they are logged.
const char* text(const char* value) { return value ? value : "(null)"; }

// Gives name, payload type and frequency, such as "PCMU/0/8000". Channels are left out, so the
// one- and two-channel PCMU entries differ only in payload type, 0 and 110.
std::string codecText(const tessaromedia::CodecInst& codec) {
  return std::string(codec.plname) + "/" + std::to_string(codec.pltype) + "/" +
         std::to_string(codec.plfreq);
}

std::string codecText(const tessaromedia::VideoCodec& codec) {
  char line[160];
  // The bitrates come in the order start, minimum, maximum: the VP8 entry of the constructor reads
  // "VP8/120/240x320@30/200-30-0".
  std::snprintf(line, sizeof line, "%s/%d/%dx%d@%d/%u-%u-%u", codec.plName, codec.plType,
                codec.width, codec.height, codec.maxFramerate, codec.startBitrate, codec.minBitrate,
                codec.maxBitrate);
  return line;
}

}  // namespace

// The codecs on offer, in the order the supported-codec calls return them. A name alone does not
// pick one entry: SILK is listed at payload types 111, 112 and 113 for 8000, 12000 and 16000, so a
// search by name must compare the frequency too.
RecordingMediaInterface::RecordingMediaInterface()
    : audioCodecs_{audioCodec(0, "PCMU", 8000, 160, 1, 64000),
                   audioCodec(8, "PCMA", 8000, 160, 1, 64000),
                   audioCodec(110, "PCMU", 8000, 160, 2, 64000),
                   audioCodec(118, "PCMA", 8000, 160, 2, 64000),
                   audioCodec(105, "AMR", 8000, 160, 1, 12200),
                   audioCodec(18, "G729", 8000, 160, 1, 8000),
                   audioCodec(111, "SILK", 8000, 480, 1, 15000),
                   audioCodec(112, "SILK", 12000, 240, 1, 20000),
                   audioCodec(113, "SILK", 16000, 320, 1, 20000),
                   audioCodec(13, "CN", 8000, 240, 1, 0),
                   audioCodec(98, "CN", 16000, 480, 1, 0),
                   audioCodec(99, "CN", 32000, 960, 1, 0),
                   audioCodec(106, "telephone-event", 8000, 240, 1, 0)},
      videoCodecs_{videoCodec(tessaromedia::kVideoCodecVP8, "VP8", 120, 200),
                   videoCodec(tessaromedia::kVideoCodecH264, "H264", 96, 150)} {}

// Builds the line as function name plus formatted arguments, so a delete of voice channel 2
// becomes "ECMedia_delete_channel(2,audio)". The result passed in is what the caller would
// normally answer; a result set with setResult under the same name takes its place. The format
// must match the arguments, as with printf.
int RecordingMediaInterface::record(const char* function, int result, const char* format, ...) {
  char arguments[512];
  va_list args;
  va_start(args, format);
  // Bounded by the buffer: arguments beyond 511 characters are cut from the line, not written past
  // its end.
  std::vsnprintf(arguments, sizeof arguments, format, args);
  va_end(args);
  const std::string line = std::string(function) + "(" + arguments + ")";
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto scripted = results_.find(function);
    // The scripted result is not used up: it answers this and later calls until it is set again.
    // It can turn a failure into a success as well as the reverse.
    if (scripted != results_.end()) result = scripted->second;
    // Copied so that it can be called after the lock is released, even if another thread replaces
    // it meanwhile.
    listener = listener_;
  }
  // Logged before the listener runs, so the log already has the line when the listener is told of
  // it.
  log_.add(line);
  // Runs on the calling thread without lock_, so the listener may use this object, for instance to
  // fire a callback or set a result. If it makes an ECMedia_ call itself, that call reaches the
  // listener again.
  if (listener) listener(line);
  return result;
}

// An empty function turns listening off. A call that has already copied the old listener still
// runs it.
void RecordingMediaInterface::setListener(std::function<void(const std::string&)> listener) {
  std::lock_guard<std::mutex> hold(lock_);
  listener_ = std::move(listener);
}

// Hands out a copy, so packets sent later do not change what the caller holds.
std::vector<std::string> RecordingMediaInterface::sentPackets() {
  std::lock_guard<std::mutex> hold(lock_);
  return packets_;
}

void RecordingMediaInterface::setHasCamera(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  hasCamera_ = on;
}

// Ports gather in a set, so several can be refused at once and a repeat changes nothing. Both the
// voice and the video receiver check it, against their RTP port only.
void RecordingMediaInterface::refusePort(int port) {
  std::lock_guard<std::mutex> hold(lock_);
  refusedPorts_.insert(port);
}

// The name must be spelled exactly as the method passes it to record, as in
// "ECMedia_get_loudpeaker_status". Only the return value changes: the method's other effects still
// happen, so a channel creation scripted to return -1 still takes a channel and writes its id.
void RecordingMediaInterface::setResult(const std::string& function, int result) {
  std::lock_guard<std::mutex> hold(lock_);
  results_[function] = result;
}

void RecordingMediaInterface::setOrientation(int degrees) {
  std::lock_guard<std::mutex> hold(lock_);
  orientation_ = degrees;
}

// Looks up a channel's callback under the lock and returns it, or null when none is registered.
// The fire methods call it after the lock is gone, because a callback may well make further
// ECMedia_ calls, which would otherwise deadlock on lock_.
template <class Callback>
static Callback callbackOf(std::mutex& lock, const std::map<int, Callback>& callbacks,
                           int channel) {
  std::lock_guard<std::mutex> hold(lock);
  auto found = callbacks.find(channel);
  return found == callbacks.end() ? nullptr : found->second;
}

// Calls the callback on the test's own thread and returns true only if there was one to call. A
// null callback registered for the channel counts as none.
bool RecordingMediaInterface::fireDtmf(int channel, char digit) {
  ECMediaDtmfCallback callback = callbackOf(lock_, dtmf_, channel);
  if (callback) callback(channel, digit);
  return callback != nullptr;
}

// The only trigger for this callback: no timer runs here, and the seconds given to
// ECMedia_set_packet_timeout_noti are merely logged.
bool RecordingMediaInterface::firePacketTimeout(int channel) {
  ECMediaPacketTimeoutCallback callback = callbackOf(lock_, timeouts_, channel);
  if (callback) callback(channel);
  return callback != nullptr;
}

bool RecordingMediaInterface::fireFrameSize(int channel, uint32_t width, uint32_t height) {
  ECMediaFrameSizeCallback callback = callbackOf(lock_, renders_, channel);
  // This callback takes the channel last and unsigned, whereas the others take it first as an int.
  if (callback) callback(width, height, static_cast<uint32_t>(channel));
  return callback != nullptr;
}

// Status and payload go to the callback unchanged, so a test can play any reply, including a
// failure.
bool RecordingMediaInterface::fireConferenceReply(int channel, int status, int payload) {
  ECMediaVideoConferenceCallback callback = callbackOf(lock_, conferences_, channel);
  if (callback) callback(channel, status, payload);
  return callback != nullptr;
}

// --- Trace, engines and channels

int RecordingMediaInterface::ECMedia_set_trace(const char* path, ECMediaTraceCallback) {
  // Only the path is logged; the trace callback is neither kept nor called.
  return record("ECMedia_set_trace", 0, "%s", text(path));
}
int RecordingMediaInterface::ECMedia_unset_trace() { return record("ECMedia_unset_trace", 0); }
int RecordingMediaInterface::ECMedia_init_audio() { return record("ECMedia_init_audio", 0); }
int RecordingMediaInterface::ECMedia_uninit_audio() { return record("ECMedia_uninit_audio", 0); }
int RecordingMediaInterface::ECMedia_init_video() { return record("ECMedia_init_video", 0); }
int RecordingMediaInterface::ECMedia_uninit_video() { return record("ECMedia_uninit_video", 0); }

// Voice and video ids come from separate sources. A voice channel gets the lowest free id, so with
// 0, 1 and 2 in use, deleting 1 makes the next voice channel 1 again. Video ids count upwards and
// are not reused.
int RecordingMediaInterface::ECMedia_audio_create_channel(int& channelid, bool video) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (video) {
      channelid = nextVideoChannel_++;
    } else {
      // Stays in place when all kMaxVoiceChannels ids are taken. The result is still 0 then, so
      // the id is what tells the caller that it got no channel.
      channelid = kNoEngineChannel;
      for (int candidate = 0; candidate < kMaxVoiceChannels; ++candidate) {
        if (voiceChannels_.count(candidate)) continue;
        voiceChannels_.insert(candidate);
        channelid = candidate;
        break;
      }
    }
  }
  return record("ECMedia_audio_create_channel", 0, "%d,%s", channelid, video ? "video" : "audio");
}

int RecordingMediaInterface::ECMedia_delete_channel(int& channelid, bool video) {
  // Kept apart from the caller's variable, which is overwritten on success, so the log shows the
  // id that was asked for.
  const int requested = channelid;
  // Video channels are not tracked, so any id from 0 up is accepted for them. For voice the set
  // decides: deleting channel 1 twice succeeds the first time, and the second time erase removes
  // nothing and the call fails.
  bool known = requested >= 0;
  if (!video) {
    std::lock_guard<std::mutex> hold(lock_);
    known = voiceChannels_.erase(requested) > 0;
  }
  const int result = record("ECMedia_delete_channel", known ? 0 : kFailed, "%d,%s", requested,
                            video ? "video" : "audio");
  // Follows the final result, scripted or not: on failure the caller keeps its id.
  if (result == 0) channelid = kNoEngineChannel;
  return result;
}

// --- Voice

int RecordingMediaInterface::ECMedia_set_local_receiver(int channelid, int rtpPort, int rtcpPort) {
  // Copied out under the lock so that record can be called without it. The RTCP port is logged but
  // not compared with the refused ports.
  bool refused = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    refused = refusedPorts_.count(rtpPort) > 0;
  }
  return record("ECMedia_set_local_receiver", refused ? kFailed : 0, "%d,%d,%d", channelid, rtpPort,
                rtcpPort);
}
int RecordingMediaInterface::ECMedia_audio_set_send_destination(int channelid, int rtpPort,
                                                                const char* ip, int sourcePort,
                                                                int rtcpPort) {
  // The RTP port is written before the address here, while the video counterpart writes the
  // address first; expected lines must follow each order.
  return record("ECMedia_audio_set_send_destination", 0, "%d,%d,%s,%d,%d", channelid, rtpPort,
                text(ip), sourcePort, rtcpPort);
}
int RecordingMediaInterface::ECMedia_audio_start_receive(int channelid) {
  return record("ECMedia_audio_start_receive", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_audio_stop_receive(int channelid) {
  return record("ECMedia_audio_stop_receive", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_audio_start_send(int channelid) {
  return record("ECMedia_audio_start_send", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_audio_stop_send(int channelid) {
  return record("ECMedia_audio_stop_send", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_audio_start_playout(int channelid) {
  return record("ECMedia_audio_start_playout", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_audio_stop_playout(int channelid) {
  return record("ECMedia_audio_stop_playout", 0, "%d", channelid);
}
// Keeps one callback per channel, the latest replacing the one before. Deleting the channel does
// not remove it, so a new voice channel that is given the same id starts with the old callback
// until another is set.
int RecordingMediaInterface::ECMedia_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    dtmf_[channelid] = callback;
  }
  return record("ECMedia_set_dtmf_cb", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_set_media_packet_timeout_cb(
    int channelid, ECMediaPacketTimeoutCallback callback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Held for firePacketTimeout, in a map of its own so that it does not disturb the channel's
    // DTMF callback.
    timeouts_[channelid] = callback;
  }
  return record("ECMedia_set_media_packet_timeout_cb", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_set_send_codec_audio(int channelid,
                                                          tessaromedia::CodecInst& codec) {
  // A std::string cannot go through the variable arguments, so its c_str is passed; the temporary
  // lives until the call to record has finished.
  return record("ECMedia_set_send_codec_audio", 0, "%d,%s", channelid, codecText(codec).c_str());
}
int RecordingMediaInterface::ECMedia_set_receive_playloadType_audio(
    int channelid, tessaromedia::CodecInst& codec) {
  return record("ECMedia_set_receive_playloadType_audio", 0, "%d,%s", channelid,
                codecText(codec).c_str());
}
int RecordingMediaInterface::ECMedia_num_of_supported_codecs_audio() {
  // The count is an ordinary result, so setResult can change the number reported while the list
  // that is copied out stays the same.
  return record("ECMedia_num_of_supported_codecs_audio", static_cast<int>(audioCodecs_.size()));
}
int RecordingMediaInterface::ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) {
  // Copies the whole list without knowing the size of the caller's array, which must have room for
  // all 13 entries.
  for (size_t i = 0; i < audioCodecs_.size(); ++i) codecs[i] = audioCodecs_[i];
  return record("ECMedia_get_supported_codecs_audio", 0);
}
int RecordingMediaInterface::ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) {
  // Flags are logged as 1 or 0: channel 0, mode 2 and dtxEnabled true give
  // "ECMedia_set_VAD_status(0,2,1)".
  return record("ECMedia_set_VAD_status", 0, "%d,%d,%d", channelid, mode, dtxEnabled ? 1 : 0);
}
int RecordingMediaInterface::ECMedia_set_AgcStatus(bool enable, int mode) {
  return record("ECMedia_set_AgcStatus", 0, "%d,%d", enable ? 1 : 0, mode);
}
int RecordingMediaInterface::ECMedia_set_EcStatus(bool enable, int mode) {
  return record("ECMedia_set_EcStatus", 0, "%d,%d", enable ? 1 : 0, mode);
}
int RecordingMediaInterface::ECMedia_set_NsStatus(bool enable, int mode) {
  return record("ECMedia_set_NsStatus", 0, "%d,%d", enable ? 1 : 0, mode);
}
int RecordingMediaInterface::ECMedia_set_packet_timeout_noti(int channelid, int seconds) {
  return record("ECMedia_set_packet_timeout_noti", 0, "%d,%d", channelid, seconds);
}
int RecordingMediaInterface::ECMedia_set_NACK_status(int channelid, bool enable) {
  return record("ECMedia_set_NACK_status", 0, "%d,%d", channelid, enable ? 1 : 0);
}
int RecordingMediaInterface::ECMedia_set_RTCP_status(int channelid) {
  return record("ECMedia_set_RTCP_status", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_set_loudspeaker_status(bool enable) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Remembered for the matching getter, and stored even when a failing result is scripted.
    loudspeaker_ = enable;
  }
  return record("ECMedia_set_loudspeaker_status", 0, "%d", enable ? 1 : 0);
}
int RecordingMediaInterface::ECMedia_get_loudpeaker_status(bool& enabled) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    enabled = loudspeaker_;
  }
  return record("ECMedia_get_loudpeaker_status", 0);
}
int RecordingMediaInterface::ECMedia_set_mute_status(bool mute) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // One flag for the whole engine, not one per channel, as the call takes no channel.
    muted_ = mute;
  }
  return record("ECMedia_set_mute_status", 0, "%d", mute ? 1 : 0);
}
int RecordingMediaInterface::ECMedia_get_mute_status(bool& mute) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    mute = muted_;
  }
  return record("ECMedia_get_mute_status", 0);
}
int RecordingMediaInterface::ECMedia_send_dtmf(int channelid, char dtmf) {
  // The digit is logged as a character, so '5' on channel 0 gives "ECMedia_send_dtmf(0,5)".
  return record("ECMedia_send_dtmf", 0, "%d,%c", channelid, dtmf);
}
int RecordingMediaInterface::ECMedia_set_send_telephone_event_payload_type(int channelid,
                                                                       int payloadType) {
  return record("ECMedia_set_send_telephone_event_payload_type", 0, "%d,%d", channelid,
                payloadType);
}
int RecordingMediaInterface::ECMedia_set_network_type(int audioChannelid, int videoChannelid,
                                                      const char* type) {
  return record("ECMedia_set_network_type", 0, "%d,%d,%s", audioChannelid, videoChannelid,
                text(type));
}
int RecordingMediaInterface::ECMedia_get_network_statistic(
    int audioChannelid, int videoChannelid, long long* duration, long long* txBytesSim,
    long long* rxBytesSim, long long* txBytesWifi, long long* rxBytesWifi) {
  // Each counter may be null and is then skipped; the rest are set to 0, so callers do not read
  // uninitialised values.
  for (long long* out : {duration, txBytesSim, rxBytesSim, txBytesWifi, rxBytesWifi}) {
    if (out) *out = 0;
  }
  return record("ECMedia_get_network_statistic", 0, "%d,%d", audioChannelid, videoChannelid);
}
int RecordingMediaInterface::ECMedia_get_media_statistics(
    int channelid, bool video, serphone::CallStatisticsInfo& statistics) {
  // With a channel, the caller's statistics are reset to a fresh value. Without one they are left
  // untouched, and kBadStatisticsChannel is returned instead of the general failure.
  if (channelid != kNoEngineChannel) statistics = serphone::CallStatisticsInfo{};
  return record("ECMedia_get_media_statistics",
                channelid == kNoEngineChannel ? kBadStatisticsChannel : 0, "%d,%d", channelid,
                video ? 1 : 0);
}

// --- Video

int RecordingMediaInterface::ECMedia_video_set_local_receiver(int channelid, int rtpPort,
                                                              int rtcpPort) {
  bool refused = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The same set as for voice, so a port refused once is refused to both kinds of channel.
    refused = refusedPorts_.count(rtpPort) > 0;
  }
  return record("ECMedia_video_set_local_receiver", refused ? kFailed : 0, "%d,%d,%d", channelid,
                rtpPort, rtcpPort);
}
int RecordingMediaInterface::ECMedia_video_set_send_destination(int channelid, const char* ip,
                                                                int rtpPort, int rtcpPort) {
  return record("ECMedia_video_set_send_destination", 0, "%d,%s,%d,%d", channelid, text(ip),
                rtpPort, rtcpPort);
}
int RecordingMediaInterface::ECMedia_video_start_receive(int channelid) {
  return record("ECMedia_video_start_receive", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_video_stop_receive(int channelid) {
  return record("ECMedia_video_stop_receive", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_video_start_send(int channelid) {
  return record("ECMedia_video_start_send", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_video_stop_send(int channelid) {
  return record("ECMedia_video_stop_send", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_num_of_supported_codecs_video() {
  return record("ECMedia_num_of_supported_codecs_video", static_cast<int>(videoCodecs_.size()));
}
int RecordingMediaInterface::ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]) {
  // As with audio, the array's size is not passed: it must hold both entries.
  for (size_t i = 0; i < videoCodecs_.size(); ++i) codecs[i] = videoCodecs_[i];
  return record("ECMedia_get_supported_codecs_video", 0);
}
int RecordingMediaInterface::ECMedia_set_send_codec_video(int channelid,
                                                          tessaromedia::VideoCodec& codec) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces the codec set earlier for this channel, and unlike operator[] does not first need a
    // default-constructed one.
    sendCodecs_.insert_or_assign(channelid, codec);
  }
  return record("ECMedia_set_send_codec_video", 0, "%d,%s", channelid, codecText(codec).c_str());
}
int RecordingMediaInterface::ECMedia_get_send_codec_video(int channelid,
                                                          tessaromedia::VideoCodec& codec) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sendCodecs_.find(channelid);
    // If no send codec was set for the channel, the caller's codec keeps its contents although the
    // result is still 0.
    if (found != sendCodecs_.end()) codec = found->second;
  }
  return record("ECMedia_get_send_codec_video", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_set_receive_codec_video(int channelid,
                                                             tessaromedia::VideoCodec& codec) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Kept apart from the send codecs, so one channel can send and receive with different
    // settings.
    receiveCodecs_.insert_or_assign(channelid, codec);
  }
  return record("ECMedia_set_receive_codec_video", 0, "%d,%s", channelid, codecText(codec).c_str());
}
int RecordingMediaInterface::ECMedia_get_receive_codec_video(int channelid,
                                                             tessaromedia::VideoCodec& codec) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = receiveCodecs_.find(channelid);
    if (found != receiveCodecs_.end()) codec = found->second;
  }
  return record("ECMedia_get_receive_codec_video", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_num_of_capture_devices() {
  bool camera = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    camera = hasCamera_;
  }
  // One camera or none, as set by setHasCamera; the count is returned as the result.
  return record("ECMedia_num_of_capture_devices", camera ? 1 : 0);
}
int RecordingMediaInterface::ECMedia_get_capture_device(int index, char* name, int nameLength,
                                                        char* id, int idLength) {
  bool camera = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The single camera sits at index 0; any other index fails, as does every index while there is
    // no camera.
    camera = hasCamera_ && index == 0;
  }
  if (camera) {
    // A null or zero-length buffer is skipped. Otherwise the text is cut to fit and terminated, so
    // a length of 4 keeps at most three characters.
    if (name && nameLength > 0)
      std::snprintf(name, static_cast<size_t>(nameLength), "%s", kCameraName);
    if (id && idLength > 0) std::snprintf(id, static_cast<size_t>(idLength), "%s", kCameraId);
  }
  return record("ECMedia_get_capture_device", camera ? 0 : kFailed, "%d", index);
}
int RecordingMediaInterface::ECMedia_num_of_capabilities(const char* id, int) {
  // The null test must come first, as strcmp cannot take a null pointer. Only the id is compared,
  // so the camera's id is known here even while setHasCamera is off.
  const bool known = id && std::strcmp(id, kCameraId) == 0;
  return record("ECMedia_num_of_capabilities", known ? 1 : 0, "%s", text(id));
}
int RecordingMediaInterface::ECMedia_get_capture_capability(
    const char* id, int, int index, tessaromedia::CaptureCapability& capability) {
  // The camera has one capability, 640x480 at 15 frames, at index 0. For another id or index the
  // call fails and the caller's capability is left unchanged.
  const bool known = id && std::strcmp(id, kCameraId) == 0 && index == 0;
  if (known) {
    capability.width = kCameraWidth;
    capability.height = kCameraHeight;
    capability.maxFPS = kCameraFrameRate;
  }
  return record("ECMedia_get_capture_capability", known ? 0 : kFailed, "%s,%d", text(id), index);
}
int RecordingMediaInterface::ECMedia_allocate_capture_device(const char* id, int, int& deviceid) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Each allocation gets a new number, even for the same camera, so a test can tell a second
    // allocation from the first in the log.
    deviceid = nextCaptureDevice_++;
  }
  return record("ECMedia_allocate_capture_device", 0, "%s,%d", text(id), deviceid);
}
int RecordingMediaInterface::ECMedia_connect_capture_device(int deviceid, int channelid) {
  return record("ECMedia_connect_capture_device", 0, "%d,%d", deviceid, channelid);
}
int RecordingMediaInterface::ECMedia_getOrientation(const char* id, int& orientation) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Gives the angle from setOrientation whichever camera id is asked for; the id is only logged.
    orientation = orientation_;
  }
  return record("ECMedia_getOrientation", 0, "%s", text(id));
}
int RecordingMediaInterface::ECMedia_set_rotate_captured_frames(int deviceid, int rotation) {
  return record("ECMedia_set_rotate_captured_frames", 0, "%d,%d", deviceid, rotation);
}
int RecordingMediaInterface::ECMedia_set_local_video_window(int deviceid, void* window) {
  // How %p prints a pointer depends on the platform's library, so an expected line should be built
  // with the same format, not written by hand.
  return record("ECMedia_set_local_video_window", 0, "%d,%p", deviceid, window);
}
int RecordingMediaInterface::ECMedia_start_capture(int deviceid,
                                                   tessaromedia::CaptureCapability capability) {
  // Gives device, size and frame rate: the camera's own capability on device 3 reads
  // "ECMedia_start_capture(3,640x480@15)".
  return record("ECMedia_start_capture", 0, "%d,%ux%u@%u", deviceid, capability.width,
                capability.height, capability.maxFPS);
}
int RecordingMediaInterface::ECMedia_stop_capture(int deviceid) {
  return record("ECMedia_stop_capture", 0, "%d", deviceid);
}
int RecordingMediaInterface::ECMedia_add_render(int channelid, void* window,
                                                ECMediaFrameSizeCallback callback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Held for fireFrameSize. The window is logged but not kept, and nothing is drawn to it.
    renders_[channelid] = callback;
  }
  return record("ECMedia_add_render", 0, "%d,%p", channelid, window);
}
int RecordingMediaInterface::ECMedia_stop_render(int channelid, int deviceid) {
  // Leaves the frame-size callback registered, so fireFrameSize still reaches it after the render
  // has stopped.
  return record("ECMedia_stop_render", 0, "%d,%d", channelid, deviceid);
}
int RecordingMediaInterface::ECMedia_set_NACK_status_video(int channelid, bool enable) {
  return record("ECMedia_set_NACK_status_video", 0, "%d,%d", channelid, enable ? 1 : 0);
}
int RecordingMediaInterface::ECMedia_set_RTCP_status_video(int channelid, int mode) {
  return record("ECMedia_set_RTCP_status_video", 0, "%d,%d", channelid, mode);
}
int RecordingMediaInterface::ECMedia_set_shield_mosaic_video(int channelid, bool enable) {
  return record("ECMedia_set_shield_mosaic_video", 0, "%d,%d", channelid, enable ? 1 : 0);
}

// --- Video conferences

int RecordingMediaInterface::ECMedia_set_video_conf_cb(int channelid,
                                                       ECMediaVideoConferenceCallback callback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Held for fireConferenceReply; a packet sent with ECMedia_sendUDPPacket does not bring a
    // reply by itself.
    conferences_[channelid] = callback;
  }
  return record("ECMedia_set_video_conf_cb", 0, "%d", channelid);
}
int RecordingMediaInterface::ECMedia_sendUDPPacket(int channelid, const void* data, int length,
                                                   int& transmitted, bool useRtcpSocket,
                                                   uint16_t port, const char* ip) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Copied by length rather than as a C string, so zero bytes survive and the caller may reuse
    // its buffer afterwards. The length must not be negative, since the cast would make it huge.
    packets_.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
  }
  // Reports the whole packet as sent, even when a failing result is scripted.
  transmitted = length;
  // The port arrives in network byte order and is turned back for the log. Port 8080 is 0x1F90;
  // without the swap a little-endian machine would log 0x901F, which is 36895. The contents are
  // not in the line, only their length; sentPackets has the bytes.
  return record("ECMedia_sendUDPPacket", 0, "%d,%d,%s,%u,%s", channelid, length,
                useRtcpSocket ? "rtcp" : "rtp", static_cast<unsigned>(ntohs(port)), text(ip));
}
int RecordingMediaInterface::ECMedia_setVideoConferenceFlag(int channelid, const char* selfSip,
                                                            const char* destSip,
                                                            const char* conferenceNo,
                                                            const char* conferencePassword,
                                                            int port, const char* ip) {
  // Here the port is logged just as it was passed, with no byte swap, unlike in
  // ECMedia_sendUDPPacket. Fields are joined by plain commas without quoting, so a value that
  // contains a comma looks like two fields.
  return record("ECMedia_setVideoConferenceFlag", 0, "%d,%s,%s,%s,%s,%d,%s", channelid,
                text(selfSip), text(destSip), text(conferenceNo), text(conferencePassword), port,
                text(ip));
}
