// The flat media interface over the process's real voice engine (on the virtual audio device):
// answers without an engine, the engine's start and stop, channels, settings as the engine
// received them, DTMF on the wire and at the loudspeaker, statistics, and the media trace.

#include "servicecore/source/media/EngineMediaInterface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common_audio/test/AudioMeasures.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "servicecore/source/call/CallActionInterface.h"
#include "servicecore/source/media/test/FlatMediaTestSupport.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/source/ViEBase.h"
#include "video_engine/source/VideoEngine.h"
#include "video_engine/test/RecordingVideoEngine.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoECodec.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the predicate on the calling thread, at least once and then about every 5 ms. The deadline
// is looked at only after a failed check, so a condition that holds at the first call succeeds
// even with a zero limit, and a slow predicate is not interrupted.
bool flatMediaWaitUntil(const std::function<bool()>& predicate,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + limit;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Lines the trace callback received.
std::mutex flatMediaTraceLock;
// Shared by all tests in the process, so each test that reads it empties it first. Hold
// flatMediaTraceLock for any access, because the callback can append from whichever thread traces.
std::vector<std::pair<int, std::string>> flatMediaTraceLines;

// Copies the text into a std::string, so nothing here depends on the pointer after the callback
// has returned.
void flatMediaTraceCallback(int level, const char* line) {
  std::lock_guard<std::mutex> hold(flatMediaTraceLock);
  flatMediaTraceLines.emplace_back(level, line);
}

// Hands out a copy taken under the lock. Callers can then walk the lines at leisure while the
// callback goes on appending, without blocking the tracing threads.
std::vector<std::pair<int, std::string>> flatMediaTraced() {
  std::lock_guard<std::mutex> hold(flatMediaTraceLock);
  return flatMediaTraceLines;
}

// Looks for a substring at any level, so the time prefix and a trailing newline don't matter. Each
// call takes a new snapshot, which is what makes it usable as a predicate for flatMediaWaitUntil.
bool flatMediaTracedContains(const std::string& text) {
  for (const auto& [level, line] : flatMediaTraced()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The process id keeps test processes that run side by side from writing to the same file: process
// 1234 asking for "vad.log" gets "flat_media_1234_vad.log" in the temporary directory.
std::string flatMediaTempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("flat_media_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// Reads the whole file as it is now. A file that cannot be opened gives an empty string, so a
// missing trace file shows up as a failed search in the caller, not as an error here.
std::string flatMediaFileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The interface with its engine started, stopped at the end whatever the test did.
class ECMediaFlatEngine : public ::testing::Test {
 protected:
  // Prepares the audio session before a test can start the engine, then drops the trace lines that
  // an earlier test in the same process left behind.
  void SetUp() override {
    AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> hold(flatMediaTraceLock);
    flatMediaTraceLines.clear();
  }
  // Order matters. The engines go first, while the trace is still on, and the video engine parts
  // are put back last, because an engine made through a test table has to be deleted through that
  // same table. Tests that never started an engine, or stopped it themselves, get -99 here, which
  // is ignored.
  void TearDown() override {
    media.ECMedia_uninit_video();
    media.ECMedia_uninit_audio();
    media.ECMedia_unset_trace();
    ECMediaSetVideoEnginePartsForTest(nullptr);
  }

  int sendingChannel(testbed::RtpPeer& peer) {
    return flatmediatest::SendingVoiceChannel(media, peer);
  }

  EngineMediaInterface media;
};

// Nothing is initialised here, so the answers come from the interface alone. -998 stands for a
// missing engine, while -99 and -1 further down come from calls that decide on something else.
TEST_F(ECMediaFlatEngine, EveryFunctionBeforeInitFindsNoEngine) {
  int channel = 3;
  bool flag = false;
  tessaromedia::CodecInst codec;
  tessaromedia::CodecInst codecs[4];
  serphone::CallStatisticsInfo statistics;
  long long figure = 0;
  // The lambdas run in the loop below, not while the table is built. The row with the bad DTMF
  // character shows the order of checks: without an engine 'A' gives -998, while with a running
  // engine the same character gives -100, so the engine is looked up first.
  const std::vector<std::pair<const char*, std::function<int()>>> rows = {
      {"create audio", [&] { return media.ECMedia_audio_create_channel(channel, false); }},
      {"create video", [&] { return media.ECMedia_audio_create_channel(channel, true); }},
      {"delete", [&] { return media.ECMedia_delete_channel(channel, false); }},
      {"local receiver", [&] { return media.ECMedia_set_local_receiver(0, 7000, 7001); }},
      {"destination",
       [&] { return media.ECMedia_audio_set_send_destination(0, 7000, "127.0.0.1", -1, 7001); }},
      {"start receive", [&] { return media.ECMedia_audio_start_receive(0); }},
      {"stop receive", [&] { return media.ECMedia_audio_stop_receive(0); }},
      {"start send", [&] { return media.ECMedia_audio_start_send(0); }},
      {"stop send", [&] { return media.ECMedia_audio_stop_send(0); }},
      {"start playout", [&] { return media.ECMedia_audio_start_playout(0); }},
      {"stop playout", [&] { return media.ECMedia_audio_stop_playout(0); }},
      {"dtmf cb", [&] { return media.ECMedia_set_dtmf_cb(0, nullptr); }},
      {"timeout cb", [&] { return media.ECMedia_set_media_packet_timeout_cb(0, nullptr); }},
      {"send codec", [&] { return media.ECMedia_set_send_codec_audio(0, codec); }},
      {"receive type", [&] { return media.ECMedia_set_receive_playloadType_audio(0, codec); }},
      {"codec count", [&] { return media.ECMedia_num_of_supported_codecs_audio(); }},
      {"codecs", [&] { return media.ECMedia_get_supported_codecs_audio(codecs); }},
      {"vad", [&] { return media.ECMedia_set_VAD_status(0, 3, true); }},
      {"agc", [&] { return media.ECMedia_set_AgcStatus(true, 3); }},
      {"ec", [&] { return media.ECMedia_set_EcStatus(true, 4); }},
      {"ns", [&] { return media.ECMedia_set_NsStatus(true, 2); }},
      {"timeout", [&] { return media.ECMedia_set_packet_timeout_noti(0, 30); }},
      {"nack", [&] { return media.ECMedia_set_NACK_status(0, true); }},
      {"rtcp", [&] { return media.ECMedia_set_RTCP_status(0); }},
      {"loudspeaker", [&] { return media.ECMedia_set_loudspeaker_status(true); }},
      {"loudspeaker?", [&] { return media.ECMedia_get_loudpeaker_status(flag); }},
      {"mute", [&] { return media.ECMedia_set_mute_status(true); }},
      {"mute?", [&] { return media.ECMedia_get_mute_status(flag); }},
      {"dtmf", [&] { return media.ECMedia_send_dtmf(0, '5'); }},
      {"dtmf bad char", [&] { return media.ECMedia_send_dtmf(0, 'A'); }},
      {"traffic",
       [&] {
         return media.ECMedia_get_network_statistic(0, -1, &figure, &figure, &figure, &figure,
                                                    &figure);
       }},
      {"statistics", [&] { return media.ECMedia_get_media_statistics(0, false, statistics); }},
      {"video statistics", [&] { return media.ECMedia_get_media_statistics(0, true, statistics); }},
      {"video send", [&] { return media.ECMedia_video_start_send(0); }},
      {"video codecs", [&] { return media.ECMedia_num_of_supported_codecs_video(); }},
  };
  for (const auto& [name, row] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(row(), -998);
  }
  // A create call that finds no engine leaves the caller's id alone. That differs from an engine
  // that lacks its base part, where the id is set to -1.
  EXPECT_EQ(channel, 3);
  // Stopping an engine that isn't there has its own answer, -99, unlike the -998 of the rows
  // above.
  EXPECT_EQ(media.ECMedia_uninit_audio(), -99);
  // A table whose factory yields no engine object. It is static because the interface is given a
  // pointer to it, which has to stay valid until TearDown installs the default again.
  static const ECMediaVideoEngineParts noEngine = {
      [] { return static_cast<tessaromedia::VideoEngine*>(nullptr); },
      &tessaromedia::VideoEngine::Delete,
      &tessaromedia::ViEBase::GetInterface,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  ECMediaSetVideoEnginePartsForTest(&noEngine);
  // 1 means that no engine object could be made, as opposed to an engine that was made but failed
  // to start, which answers with its own error code. Nothing is kept afterwards, so the stop that
  // follows finds nothing and answers -99.
  EXPECT_EQ(media.ECMedia_init_video(), 1);
  EXPECT_EQ(media.ECMedia_uninit_video(), -99);
  // Channel -1 is turned down before the engine is looked up: the same call with channel 0 gave
  // -998 in the table above.
  EXPECT_EQ(media.ECMedia_get_media_statistics(-1, false, statistics), -1);
  // The network type can be set without any engine. The name decides the answer: "noNetwork" and a
  // null pointer are refused with -99, "wifi" is accepted.
  EXPECT_EQ(media.ECMedia_set_network_type(0, -1, "noNetwork"), -99);
  EXPECT_EQ(media.ECMedia_set_network_type(0, -1, nullptr), -99);
  EXPECT_EQ(media.ECMedia_set_network_type(0, -1, "wifi"), 0);
}

TEST_F(ECMediaFlatEngine, InitTwiceKeepsTheFirstEngineAndChannelsComeAndGo) {
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  // Kept to compare the engine's identity after the second init; it must not be used once the
  // engine has been stopped.
  tessaromedia::VoiceEngine* first = ECMediaVoiceEngineForTest();
  int channel = -1;
  ASSERT_EQ(media.ECMedia_audio_create_channel(channel, false), 0);
  ASSERT_GE(channel, 0);

  EngineMediaInterface other;  // the engine is the process's, whichever instance asks
  // The second init answers 1, not 0, and leaves the running engine and its channels as they were.
  // A caller that treats any nonzero result as a failure would misread this.
  EXPECT_EQ(other.ECMedia_init_audio(), 1);
  EXPECT_EQ(ECMediaVoiceEngineForTest(), first);
  EXPECT_EQ(other.ECMedia_set_RTCP_status(channel), 0);  // the first engine's channel

  // At most two channels; a third is refused with id -1 and still answers 0.
  int second = -1;
  // Starts at 5 so that the -1 checked below must have been written by the call. Since the refused
  // create still answers 0, the id is the caller's sole sign that there is no channel.
  int third = 5;
  EXPECT_EQ(media.ECMedia_audio_create_channel(second, false), 0);
  EXPECT_GE(second, 0);
  EXPECT_EQ(media.ECMedia_audio_create_channel(third, false), 0);
  EXPECT_EQ(third, -1);

  // A successful delete sets the caller's variable to -1, so the old id is saved first in order to
  // try deleting it again.
  const int deleted = channel;
  EXPECT_EQ(media.ECMedia_delete_channel(channel, false), 0);
  EXPECT_EQ(channel, -1);
  // A failed delete leaves the variable as it was. Callers can tell the two outcomes apart by the
  // id as well as by the result.
  int stale = deleted;
  EXPECT_EQ(media.ECMedia_delete_channel(stale, false), -1);
  EXPECT_EQ(stale, deleted);
  EXPECT_EQ(media.ECMedia_delete_channel(second, true), -998);  // no video engine

  // One voice channel still exists at this point. The engine can be stopped without deleting it
  // first, and the id then finds no engine.
  EXPECT_EQ(media.ECMedia_uninit_audio(), 0);
  EXPECT_EQ(ECMediaVoiceEngineForTest(), nullptr);
  EXPECT_EQ(media.ECMedia_set_RTCP_status(second), -998);
  EXPECT_EQ(media.ECMedia_uninit_audio(), -99);
  // A new engine after the old one.
  EXPECT_EQ(media.ECMedia_init_audio(), 0);
}

TEST_F(ECMediaFlatEngine, SettingsReachTheEngineAsTheCallLayerMeansThem) {
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  tessaromedia::VoiceEngine* engine = ECMediaVoiceEngineForTest();
  // Asks the engine itself for its state instead of trusting the flat interface's getters. Each
  // GetInterface takes a reference on the engine that has to be given back with Release before the
  // engine is deleted.
  tessaromedia::VoECodec* codec = tessaromedia::VoECodec::GetInterface(engine);
  tessaromedia::VoEAudioProcessing* processing =
      tessaromedia::VoEAudioProcessing::GetInterface(engine);
  int channel = -1;
  ASSERT_EQ(media.ECMedia_audio_create_channel(channel, false), 0);

  // VAD is always asked off; DTX is disabled exactly when the flag is false. The engine keeps no
  // DTX without VAD, so its API trace shows what it was asked.
  ASSERT_EQ(media.ECMedia_set_trace(flatMediaTempPath("vad.log").c_str(), flatMediaTraceCallback),
            0);
  // One request and the text the engine should trace for it. The flag is inverted on the way: {3,
  // false} on channel 0 must appear as "SetVADStatus(channel=0, enable=0, mode=3, disableDTX=1)".
  struct VadRow {
    int mode;
    bool dtx;
    const char* asked;
  };
  for (const VadRow& row : {VadRow{3, true, "enable=0, mode=3, disableDTX=0"},
                            VadRow{3, false, "enable=0, mode=3, disableDTX=1"},
                            VadRow{1, true, "enable=0, mode=1, disableDTX=0"}}) {
    SCOPED_TRACE(row.asked);
    ASSERT_EQ(media.ECMedia_set_VAD_status(channel, row.mode, row.dtx), 0);
    // Polled, not checked once, so that a line which reaches the callback after the call has
    // returned still counts.
    EXPECT_TRUE(flatMediaWaitUntil([&] {
      return flatMediaTracedContains("SetVADStatus(channel=" + std::to_string(channel) + ", " +
                                     row.asked + ")");
    }));
    // The starting values are the opposite of what is expected, so the checks pass only if the
    // engine filled them in. The DTX value is read but not compared, because the engine does not
    // keep it while VAD is off.
    bool enabled = true;
    int mode = -1;
    bool disabledDtx = false;
    ASSERT_EQ(codec->GetVADStatus(channel, enabled, mode, disabledDtx), 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(mode, row.mode);
  }

  // Noise suppression asks for mode 6 whatever mode it was given.
  ASSERT_EQ(media.ECMedia_set_NsStatus(true, 2), 0);
  bool enabled = false;
  tessaromedia::NsMode nsMode = tessaromedia::kNsDefault;
  ASSERT_EQ(processing->GetNsStatus(enabled, nsMode), 0);
  EXPECT_TRUE(enabled);
  // The caller passed 2, so finding the strongest suppression here shows that the given mode was
  // replaced and not forwarded.
  EXPECT_EQ(nsMode, tessaromedia::kNsVeryHighSuppression);

  // The engine's own results pass through: it refuses the analog gain mode.
  EXPECT_EQ(media.ECMedia_set_AgcStatus(true, tessaromedia::kAgcAdaptiveAnalog), -1);
  EXPECT_EQ(media.ECMedia_set_AgcStatus(true, tessaromedia::kAgcAdaptiveDigital), 0);
  // Not an id this test created, so the engine refuses it and its -1 comes back unchanged.
  EXPECT_EQ(media.ECMedia_set_NACK_status(channel + 7, true), -1);

  // Mute and loudspeaker are each switched on and off again. Reading back both values rules out a
  // getter that merely repeats its default or leaves the caller's variable alone.
  bool mute = false;
  ASSERT_EQ(media.ECMedia_set_mute_status(true), 0);
  ASSERT_EQ(media.ECMedia_get_mute_status(mute), 0);
  EXPECT_TRUE(mute);
  ASSERT_EQ(media.ECMedia_set_mute_status(false), 0);
  ASSERT_EQ(media.ECMedia_get_mute_status(mute), 0);
  EXPECT_FALSE(mute);
  bool loud = false;
  ASSERT_EQ(media.ECMedia_set_loudspeaker_status(true), 0);
  ASSERT_EQ(media.ECMedia_get_loudpeaker_status(loud), 0);
  EXPECT_TRUE(loud);
  ASSERT_EQ(media.ECMedia_set_loudspeaker_status(false), 0);
  ASSERT_EQ(media.ECMedia_get_loudpeaker_status(loud), 0);
  EXPECT_FALSE(loud);

  // The references go back here, before TearDown stops the engine they belong to.
  codec->Release();
  processing->Release();
}

TEST_F(ECMediaFlatEngine, DtmfSendsTheEventAndPlaysTheLocalTone) {
  ASSERT_EQ(media.ECMedia_set_trace(flatMediaTempPath("dtmf.log").c_str(),
                                    flatMediaTraceCallback),
            0);
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  testbed::RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  const int channel = sendingChannel(peer);
  ASSERT_EQ(media.ECMedia_audio_start_playout(channel), 0);
  // Wait until media is flowing, so that the DTMF event is sent into a running stream.
  ASSERT_TRUE(peer.WaitForCount(5));

  // Collects the payloads of the DTMF packets received so far. Byte 1 of an RTP header holds the
  // marker bit and the payload type, so 0x7F strips the marker before comparing with 106. The
  // header takes 12 bytes and a telephone event 4, hence the minimum of 16, which also makes
  // indexing payload[0] to payload[3] valid. Packets from the peer's other socket are skipped.
  auto events = [&] {
    std::vector<std::vector<uint8_t>> payloads;
    for (const testbed::PeerDatagram& datagram : peer.Received()) {
      const std::vector<uint8_t>& b = datagram.bytes;
      if (datagram.socket != testbed::RtpPeer::kRtp || b.size() < 16 || (b[1] & 0x7F) != 106) {
        continue;
      }
      payloads.emplace_back(b.begin() + 12, b.end());
    }
    return payloads;
  };

  // With an engine running the character itself is checked. 'A' is refused with -100, a warning is
  // traced, and no event packet has been received when the next lines look.
  EXPECT_EQ(media.ECMedia_send_dtmf(channel, 'A'), -100);
  EXPECT_TRUE(flatMediaTracedContains("[ECMEDIA WARNNING] ECMedia_send_dtmf invalid dtmf char A"));
  EXPECT_TRUE(events().empty());

  platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
  // Taken before the tone is requested, so that everything played from here on can be told apart
  // from earlier output.
  const uint64_t playedBefore = device.playedCount();
  ASSERT_EQ(media.ECMedia_send_dtmf(channel, '#'), 0);
  // The event ends on the wire with its end bit after 160 ms (1280 samples at 8 kHz).
  ASSERT_TRUE(flatMediaWaitUntil([&] {
    for (const std::vector<uint8_t>& payload : events()) {
      // The top bit of the second payload byte marks the end of the event; the remaining bits
      // carry the reserved bit and the volume.
      if ((payload[1] & 0x80) != 0) return true;
    }
    return false;
  }));
  // A new snapshot, taken once the end has been seen. The duration grows from packet to packet
  // during an event, so only the last one carries the full length.
  const std::vector<std::vector<uint8_t>> sent = events();
  ASSERT_FALSE(sent.empty());
  // Telephone events number the digits 0 to 9, then '*' as 10 and '#' as 11.
  for (const std::vector<uint8_t>& payload : sent) EXPECT_EQ(payload[0], 11);
  const std::vector<uint8_t>& last = sent.back();
  // The duration is a 16-bit big-endian count of RTP clock ticks: bytes 0x05 and 0x00 give 5 * 256
  // + 0 = 1280, which is 160 ms at 8 kHz.
  EXPECT_EQ((last[2] << 8) | last[3], 1280);
  EXPECT_EQ(last[1] & 0x3F, 10);  // volume: the 10 dB attenuation

  // The engine was asked for a 200 ms local tone, and '#' (941 + 1477 Hz) reaches the loudspeaker.
  EXPECT_TRUE(flatMediaWaitUntil([] {
    return flatMediaTracedContains("PlayDtmfTone(eventCode=11, lengthMs=200, attenuationDb=10)");
  }));
  // At the 16 kHz used for the analysis below, 16000 samples are one second, which leaves ample
  // room for a 200 ms tone plus the delay before it starts.
  ASSERT_TRUE(device.waitForPlayed(playedBefore + 16000, std::chrono::seconds(10)));
  const std::vector<int16_t> played = device.played();
  // The number of samples played since playedBefore. The analysis starts that many samples from
  // the end of the recording, and the assertion that follows keeps the unsigned subtraction from
  // wrapping round.
  const size_t fresh = static_cast<size_t>(device.playedCount() - playedBefore);
  ASSERT_LE(fresh, played.size());
  int toneBlocks = 0;
  // Steps through the new samples in blocks of 160, or 10 ms at 16 kHz. The loop condition leaves
  // out an incomplete block at the end, so the Goertzel filter is never run past the buffer.
  for (size_t at = played.size() - fresh; at + 160 <= played.size(); at += 160) {
    const int16_t* block = played.data() + at;
    // Both frequencies must be present in the same block. A DTMF key is a pair of tones, so either
    // one alone would not identify '#'.
    if (testbed::GoertzelDb(block, 160, 941, 16000) > -40 &&
        testbed::GoertzelDb(block, 160, 1477, 16000) > -40) {
      ++toneBlocks;
    }
  }
  // A 200 ms tone fills 20 blocks of 10 ms. The range of 8 to 25 tolerates a tone that is partly
  // lost or stretched, yet still fails for a short click or a tone that doesn't stop.
  EXPECT_GE(toneBlocks, 8);
  EXPECT_LE(toneBlocks, 25);
}

TEST_F(ECMediaFlatEngine, TrafficFiguresAndCallStatistics) {
  ASSERT_EQ(media.ECMedia_init_video(), 0);  // the traffic figures need both engines
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  testbed::RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  const int channel = sendingChannel(peer);
  ASSERT_EQ(media.ECMedia_set_network_type(channel, -1, "wifi"), 0);
  // The refused type leaves "wifi" in force, which is why the sent bytes are expected in the wifi
  // figure below and the SIM figures stay 0.
  ASSERT_EQ(media.ECMedia_set_network_type(channel, -1, "noNetwork"), -99);  // changes nothing
  ASSERT_TRUE(peer.WaitForCount(10));

  // Only the audio channel: the duration runs from its first packet and video adds 0.
  long long duration = -1;
  // The figures start at -1, a value the checks below reject, so a figure that was not delivered
  // cannot pass for a real 0.
  long long txSim = -1;
  long long rxSim = -1;
  long long txWifi = -1;
  long long rxWifi = -1;
  ASSERT_EQ(media.ECMedia_get_network_statistic(channel, -1, &duration, &txSim, &rxSim, &txWifi,
                                                &rxWifi),
            0);
  EXPECT_GE(duration, 0);
  EXPECT_LE(duration, 10);
  EXPECT_EQ(txSim, 0);
  EXPECT_EQ(rxSim, 0);
  EXPECT_GT(txWifi, 0);
  EXPECT_EQ(rxWifi, 0);
  // A channel the engine does not know: its failure, the figures untouched.
  long long untouched = 77;
  // One variable serves as all five outputs, so a write through any of them would change the 77.
  EXPECT_EQ(media.ECMedia_get_network_statistic(channel + 9, -1, &untouched, &untouched,
                                                &untouched, &untouched, &untouched),
            -1);
  EXPECT_EQ(untouched, 77);

  serphone::CallStatisticsInfo statistics;
  EXPECT_EQ(media.ECMedia_get_media_statistics(-1, false, statistics), -1);
  // The statistics are read again on each attempt until ten packets have been counted, since they
  // may lag behind what the peer has already received. The last successful reading stays in the
  // structure for the checks that follow.
  EXPECT_TRUE(flatMediaWaitUntil([&] {
    return media.ECMedia_get_media_statistics(channel, false, statistics) == 0 &&
           statistics.rlPacketsSent >= 10;
  }));
  EXPECT_GT(statistics.rlBytesSent, statistics.rlPacketsSent);
  EXPECT_EQ(statistics.rlPacketsReceived, 0u);
  // Marked with 1234 beforehand to show that a failed query leaves the caller's structure alone
  // instead of clearing it.
  serphone::CallStatisticsInfo refused;
  refused.rlPacketsSent = 1234;
  EXPECT_EQ(media.ECMedia_get_media_statistics(channel + 9, false, refused), -1);
  EXPECT_EQ(refused.rlPacketsSent, 1234u);
  // The video engine has no channel of that id.
  EXPECT_EQ(media.ECMedia_get_media_statistics(channel, true, refused), -1);
}

// Flat calls from another thread while the engine is started and stopped: each finds the engine
// with its reference or none, never a freed one (the sanitizer builds watch this). The statistics
// ask for a channel that never exists: a channel being created is not the subject here.
TEST_F(ECMediaFlatEngine, CallsDuringShutDownFindTheEngineOrNone) {
  std::atomic<bool> stop{false};
  // Counted in the thread and checked after the join, so the main thread alone reports the result.
  std::atomic<int> unexpected{0};
  std::thread caller([&] {
    // A separate instance, yet it reaches the same engine, because the engine belongs to the
    // process. This is what makes the calls below race with the main thread's init and uninit.
    EngineMediaInterface flat;
    serphone::CallStatisticsInfo statistics;
    while (!stop) {
      bool value = false;
      // The braces evaluate the five calls from left to right, so each getter follows its setter.
      // The values read are ignored, as the engine may be replaced between two calls.
      for (int result : {flat.ECMedia_set_mute_status(true), flat.ECMedia_get_mute_status(value),
                         flat.ECMedia_set_loudspeaker_status(true),
                         flat.ECMedia_get_loudpeaker_status(value),
                         flat.ECMedia_get_media_statistics(5, false, statistics)}) {
        // Three answers are legitimate during the race: 0 when the engine was there, -998 when
        // there was none, and -1 when the engine refused the request, as it does for the unknown
        // channel.
        if (result != 0 && result != -998 && result != -1) ++unexpected;
      }
    }
  });
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(media.ECMedia_init_audio(), 0);
    int channel = -1;
    ASSERT_EQ(media.ECMedia_audio_create_channel(channel, false), 0);
    ASSERT_EQ(media.ECMedia_uninit_audio(), 0);
  }
  // The caller's loop ends on this flag alone, so it has to be set before the join.
  stop = true;
  caller.join();
  EXPECT_EQ(unexpected, 0);
}

TEST(ECMediaFlatTrace, LinesReachTheFileAndTheCallbackUntilUnset) {
  // There is no fixture here, so the test empties the shared lines itself and ends the trace
  // before it returns.
  EngineMediaInterface media;
  {
    std::lock_guard<std::mutex> hold(flatMediaTraceLock);
    flatMediaTraceLines.clear();
  }
  const std::string path = flatMediaTempPath("trace.log");
  // Setting a trace appends to an existing file, so a leftover from an earlier run would spoil the
  // check of the first line.
  std::filesystem::remove(path);
  ECMediaTrace("before the trace is on");
  ASSERT_EQ(media.ECMedia_set_trace(path.c_str(), flatMediaTraceCallback), 0);
  const std::string longText(3000, 'x');
  ECMediaTrace("%s", longText.c_str());
  int channel = -1;
  // Needs no engine: the call traces its opening line before it finds that there is none, which
  // gives the file an ordinary line to look for.
  EXPECT_EQ(media.ECMedia_audio_create_channel(channel, false), -998);
  EXPECT_EQ(media.ECMedia_unset_trace(), 0);
  ECMediaTrace("after the trace is off");

  const std::string file = flatMediaFileText(path);
  std::vector<std::string> lines;
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[ECMEDIA INFO] ECMedia_set_trace begins..."), std::string::npos);
  // "MMDD hh:mm:ss " before every text. The engine's own messages end with a newline of their
  // own, so each of them is followed by an empty line.
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) {
      // An empty line is accepted only straight after one with text, so neither a leading empty
      // line nor two in a row will pass.
      EXPECT_TRUE(i > 0 && !lines[i - 1].empty()) << i;
      continue;
    }
    // "MMDD" takes positions 0 to 3, a space 4, "hh:mm:ss" 5 to 12 with its colons at 7 and 10,
    // and a space 13. That makes 14 characters, the least needed for the index checks below.
    ASSERT_GE(line.size(), 14u);
    EXPECT_EQ(line[4], ' ');
    EXPECT_EQ(line[7], ':');
    EXPECT_EQ(line[10], ':');
    EXPECT_EQ(line[13], ' ');
  }
  // Searches for 100 of the 3000 characters, since the whole text is not expected to survive.
  const auto cut = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(std::string(100, 'x')) != std::string::npos;
  });
  ASSERT_NE(cut, lines.end());
  // The limit covers the entire line. With 14 characters of time prefix, 2033 of the 3000 are
  // left.
  EXPECT_EQ(cut->size(), 2047u);  // cut to the line buffer
  EXPECT_NE(file.find("[ECMEDIA INFO] ECMedia_audio_create_channel begins..., type is video false"),
            std::string::npos);
  EXPECT_EQ(file.find("before the trace"), std::string::npos);
  EXPECT_EQ(file.find("after the trace"), std::string::npos);
  EXPECT_NE(file.find("[ECMEDIA INFO] ECMedia_unset_trace begins..."), std::string::npos);

  // Read after the trace was unset, so it holds everything the callback was given during the first
  // trace.
  const auto traced = flatMediaTraced();
  ASSERT_FALSE(traced.empty());
  for (const auto& [level, line] : traced) EXPECT_EQ(level, 0);
  EXPECT_FALSE(flatMediaTracedContains("after the trace"));

  // A second trace appends to the file.
  ASSERT_EQ(media.ECMedia_set_trace(path.c_str(), nullptr), 0);
  ECMediaTrace("second round");
  EXPECT_EQ(media.ECMedia_unset_trace(), 0);
  const std::string appended = flatMediaFileText(path);
  // With a start position of 0, rfind can match only at the very beginning, so this asks whether
  // the new content starts with the old content, in other words that nothing was overwritten.
  EXPECT_EQ(appended.rfind(file, 0), 0u);
  EXPECT_NE(appended.find("second round"), std::string::npos);
  std::filesystem::remove(path);
}

// The trace switched and set again while other threads trace: no writer meets a closed file or
// a freed lock (the sanitizer builds watch this).
TEST(ECMediaFlatTrace, SwitchedWhileThreadsTrace) {
  EngineMediaInterface media;
  const std::string path = flatMediaTempPath("switched.log");
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    // The number is captured by value because the loop variable changes while the threads run; the
    // flag is captured by reference so that all of them see it being set.
    writers.emplace_back([&stop, i] {
      while (!stop) ECMediaTrace("writer %d", i);
    });
  }
  // Even rounds set the trace a second time without unsetting it, so both paths run against the
  // writers: replacing a trace that is on, and turning it on after it was off.
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(media.ECMedia_set_trace(path.c_str(), nullptr), 0);
    if (round % 2 == 0) {
      ASSERT_EQ(media.ECMedia_set_trace(path.c_str(), nullptr), 0);
    }
    ASSERT_EQ(media.ECMedia_unset_trace(), 0);
  }
  stop = true;
  for (std::thread& writer : writers) writer.join();
  // Lines written between an unset and the next set are lost, so the test asks for at least one
  // writer line and not for a number of them.
  EXPECT_NE(flatMediaFileText(path).find("writer "), std::string::npos);
  std::filesystem::remove(path);
}

// ---- Video rows over the recording video engine ----

using FlatVideoEngine = tessaromedia::test::RecordingVideoEngine;

// The recording engine has only its base: every other part is missing.
const ECMediaVideoEngineParts flatVideoParts = {
    &FlatVideoEngine::Make,
    &FlatVideoEngine::Remove,
    &FlatVideoEngine::Base,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Runs the interface over an engine that records its calls and can be told to refuse some of them.
// The parts are installed before a test calls init, since that is when the engine is made.
// TearDown removes the engine before it restores the default parts. The refusals are static and
// outlive a test, so they are cleared at both ends.
class ECMediaFlatVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    refuse({});
    ECMediaSetVideoEnginePartsForTest(&flatVideoParts);
    std::lock_guard<std::mutex> hold(flatMediaTraceLock);
    flatMediaTraceLines.clear();
  }
  void TearDown() override {
    media.ECMedia_uninit_video();
    media.ECMedia_uninit_audio();
    media.ECMedia_unset_trace();
    ECMediaSetVideoEnginePartsForTest(nullptr);
    refuse({});
  }
  // Replaces the whole set instead of adding to it: refusing "ViEBase" after "StartSend" makes
  // StartSend work again, and an empty set refuses nothing. The lock is held because the engine's
  // functions share this set.
  static void refuse(std::set<std::string> names) {
    std::lock_guard<std::mutex> hold(FlatVideoEngine::refusedLock);
    FlatVideoEngine::refused = std::move(names);
  }
  // The calls the engine received since `from`.
  static std::vector<std::string> callsSince(size_t from) {
    // Reads the record of the engine made last, so a test must have started one before. After a
    // replacement the record begins anew and may be shorter than `from`; the clamp below then
    // gives an empty list instead of an iterator past the end.
    const std::vector<std::string> all = FlatVideoEngine::latest.load()->calls();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                    all.end());
  }
  static size_t callCount() { return FlatVideoEngine::latest.load()->calls().size(); }

  EngineMediaInterface media;
};

TEST_F(ECMediaFlatVideo, InitTwiceReplacesTheEngineAndDeletesTheFirst) {
  // The counters run on over all tests in the process, so the checks below compare differences and
  // not absolute values.
  const int created = FlatVideoEngine::created;
  const int deleted = FlatVideoEngine::deleted;
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  // Started before the voice engine, as the call layer does: no voice engine to give it.
  EXPECT_EQ(callsSince(0), (std::vector<std::string>{"Init()", "SetVoiceEngine(none)"}));
  // Kept for comparison alone; the second init below deletes this engine.
  FlatVideoEngine* first = FlatVideoEngine::latest;
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  // Unlike the voice engine, which answers 1 and stays, a second video init answers 0 and starts a
  // new engine. Channels made on the old one don't carry over.
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  EXPECT_NE(FlatVideoEngine::latest.load(), first);
  EXPECT_EQ(FlatVideoEngine::created - created, 2);
  EXPECT_EQ(FlatVideoEngine::deleted - deleted, 1);  // the first, not leaked
  // This is the new engine's record, which starts empty. The voice engine is running by now, so it
  // is handed over this time.
  EXPECT_EQ(callsSince(0), (std::vector<std::string>{"Init()", "SetVoiceEngine(engine)"}));
  EXPECT_EQ(FlatVideoEngine::latest.load()->references(), 1);  // every part released

  EXPECT_EQ(media.ECMedia_uninit_video(), 0);
  EXPECT_EQ(FlatVideoEngine::deleted - deleted, 2);
  EXPECT_EQ(media.ECMedia_uninit_video(), -99);
  tessaromedia::VideoCodec codec{};
  EXPECT_EQ(media.ECMedia_set_send_codec_video(0, codec), -998);  // the voice engine exists

  // An engine that fails to start answers its error.
  refuse({"Init"});
  ASSERT_EQ(media.ECMedia_set_trace(flatMediaTempPath("video.log").c_str(),
                                    flatMediaTraceCallback),
            0);
  // An engine object was made but did not start, so its own error code comes back and is written
  // to the trace as well, in contrast to the plain 1 for no engine object.
  EXPECT_EQ(media.ECMedia_init_video(), 12345);
  EXPECT_TRUE(flatMediaTracedContains("Init Video Engine error, error code is 12345"));
}

TEST_F(ECMediaFlatVideo, BaseRowsReachTheEngineAndMissingPartsAnswerAsTheirRowsSay) {
  ASSERT_EQ(media.ECMedia_set_trace(flatMediaTempPath("video.log").c_str(),
                                    flatMediaTraceCallback),
            0);
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  int channel = -1;
  ASSERT_EQ(media.ECMedia_audio_create_channel(channel, true), 0);
  ASSERT_EQ(channel, FlatVideoEngine::kChannel);
  tessaromedia::VideoCodec codec{};
  tessaromedia::VideoCodec codecs[2] = {tessaromedia::VideoCodec{}, tessaromedia::VideoCodec{}};
  tessaromedia::CaptureCapability capability;
  char name[16];
  char id[16];
  // The outputs begin with known values, so that the checks after the loop can show that rows
  // without their part wrote nothing to them.
  int deviceid = -1;
  int orientation = 0;
  int transmitted = 0;
  int window = 0;
  serphone::CallStatisticsInfo statistics;

  // `calls` is the exact list of engine calls a row may cause. An empty list is a check too: the
  // row must give its answer without touching the engine.
  struct Row {
    const char* name;
    std::function<int()> call;
    int result;
    std::vector<std::string> calls;
  };
  // The engine's base rows; every other row misses its part: -99, or 0 where the row answers 0
  // whatever the engine gave, touching nothing.
  const std::vector<Row> rows = {
      {"start receive", [&] { return media.ECMedia_video_start_receive(4); }, 0,
       {"StartReceive(4)"}},
      {"stop receive", [&] { return media.ECMedia_video_stop_receive(4); }, 0, {"StopReceive(4)"}},
      {"start send", [&] { return media.ECMedia_video_start_send(4); }, 0, {"StartSend(4)"}},
      {"stop send", [&] { return media.ECMedia_video_stop_send(4); }, 0, {"StopSend(4)"}},
      {"local receiver", [&] { return media.ECMedia_video_set_local_receiver(4, 9000, 9001); },
       -99, {}},
      {"destination",
       [&] { return media.ECMedia_video_set_send_destination(4, "127.0.0.1", 9000, 9001); }, -99,
       {}},
      {"codec count", [&] { return media.ECMedia_num_of_supported_codecs_video(); }, -99, {}},
      {"codecs", [&] { return media.ECMedia_get_supported_codecs_video(codecs); }, -99, {}},
      {"send codec", [&] { return media.ECMedia_set_send_codec_video(4, codec); }, -99, {}},
      {"get send codec", [&] { return media.ECMedia_get_send_codec_video(4, codec); }, -99, {}},
      {"receive codec", [&] { return media.ECMedia_set_receive_codec_video(4, codec); }, -99, {}},
      {"get receive codec", [&] { return media.ECMedia_get_receive_codec_video(4, codec); }, -99,
       {}},
      {"devices", [&] { return media.ECMedia_num_of_capture_devices(); }, -99, {}},
      {"device", [&] { return media.ECMedia_get_capture_device(0, name, 16, id, 16); }, -99, {}},
      {"capabilities", [&] { return media.ECMedia_num_of_capabilities("cam0", 4); }, -99, {}},
      {"capability",
       [&] { return media.ECMedia_get_capture_capability("cam0", 4, 0, capability); }, -99, {}},
      {"allocate", [&] { return media.ECMedia_allocate_capture_device("cam0", 4, deviceid); },
       -99, {}},
      {"connect", [&] { return media.ECMedia_connect_capture_device(9, 4); }, -99, {}},
      {"orientation", [&] { return media.ECMedia_getOrientation("cam0", orientation); }, -99, {}},
      {"rotate", [&] { return media.ECMedia_set_rotate_captured_frames(9, 270); }, -99, {}},
      {"window", [&] { return media.ECMedia_set_local_video_window(9, &window); }, -99, {}},
      {"start capture", [&] { return media.ECMedia_start_capture(9, capability); }, -99, {}},
      {"stop capture", [&] { return media.ECMedia_stop_capture(9); }, -99, {}},
      {"add render", [&] { return media.ECMedia_add_render(4, &window, nullptr); }, -99, {}},
      {"stop render", [&] { return media.ECMedia_stop_render(7, 3); }, 0, {}},
      {"nack", [&] { return media.ECMedia_set_NACK_status_video(4, true); }, -99, {}},
      {"rtcp", [&] { return media.ECMedia_set_RTCP_status_video(4, 2); }, -99, {}},
      {"shield", [&] { return media.ECMedia_set_shield_mosaic_video(4, true); }, -99, {}},
      {"conference cb", [&] { return media.ECMedia_set_video_conf_cb(4, nullptr); }, -99, {}},
      {"udp",
       [&] {
         return media.ECMedia_sendUDPPacket(4, "x", 1, transmitted, true, 0x1234, "10.0.0.1");
       },
       -99, {}},
      {"conference flag",
       [&] {
         return media.ECMedia_setVideoConferenceFlag(4, "self", "dest", "88", "pw", 7000,
                                                     "10.0.0.1");
       },
       -99, {}},
      {"statistics", [&] { return media.ECMedia_get_media_statistics(4, true, statistics); }, 0,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for each row, so that the comparison sees just the calls this row made and none
    // from the rows before.
    const size_t from = callCount();
    EXPECT_EQ(row.call(), row.result);
    EXPECT_EQ(callsSince(from), row.calls);
  }
  EXPECT_EQ(deviceid, -1);
  EXPECT_EQ(transmitted, 0);
  EXPECT_EQ(statistics.rlPacketsSent, 0u);
  // The texts must match the trace letter for letter, including the spellings "WARNNING" and
  // "ECMdeia". Correcting them on one side alone would make this wait run into its limit.
  EXPECT_TRUE(flatMediaWaitUntil([] {
    return flatMediaTracedContains(
               "[ECMEDIA WARNNING] failed to get ViECodec, ECMedia_set_send_codec_video") &&
           flatMediaTracedContains(
               "[ECMEDIA WARNNING] failed to get ViECapture, ECMdeia_num_of_capture_devices") &&
           flatMediaTracedContains(
               "[ECMEDIA WARNNING] failed to get ViERender, ECMedia_add_render") &&
           flatMediaTracedContains(
               "[ECMEDIA WARNNING] failed to get ViERTP_RTCP, ECMedia_set_NACK_status_video") &&
           flatMediaTracedContains(
               "[ECMEDIA WARNNING] failed to get ViENetwork, ECMedia_video_set_local_receiver") &&
           flatMediaTracedContains(
               "[ECMEDIA INFO] ECMedia_stop_render begins...channelid=7,deviceid=3");
  }));
  // The rows that say so write no line for a missing part.
  EXPECT_FALSE(flatMediaTracedContains("ViENetwork, ECMedia_sendUDPPacket"));
  EXPECT_FALSE(flatMediaTracedContains("ViENetwork, ECMedia_setVideoConferenceFlag"));
  EXPECT_FALSE(flatMediaTracedContains("ViERender, ECMedia_stop_render"));

  // Deleting needs the base alone, so it works on this engine, and it resets the id to -1 just as
  // it does for voice channels.
  EXPECT_EQ(media.ECMedia_delete_channel(channel, true), 0);
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(FlatVideoEngine::latest.load()->references(), 1);  // every part released
}

TEST_F(ECMediaFlatVideo, RefusalsAndMissingParts) {
  ASSERT_EQ(media.ECMedia_set_trace(flatMediaTempPath("video.log").c_str(),
                                    flatMediaTraceCallback),
            0);
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  refuse({"CreateChannel", "DeleteChannel", "StartSend"});
  int channel = -1;
  EXPECT_EQ(media.ECMedia_audio_create_channel(channel, true), 0);  // whatever the engine gave
  // Shows that a refused video delete keeps the caller's id, as a refused voice delete does.
  int kept = 4;
  EXPECT_EQ(media.ECMedia_delete_channel(kept, true), -1);
  EXPECT_EQ(kept, 4);
  EXPECT_TRUE(flatMediaTracedContains("[ECMEDIA WARNNING] failed to delete channel:4, ret:-1"));
  EXPECT_EQ(media.ECMedia_video_start_send(4), -1);

  // Takes the place of the earlier refusals. Now the base itself can't be had, which answers -99,
  // whereas a base that refuses a call passes its own -1 through.
  refuse({"ViEBase"});
  const size_t from = callCount();
  EXPECT_EQ(media.ECMedia_video_stop_send(4), -99);
  EXPECT_TRUE(flatMediaTracedContains(
      "[ECMEDIA WARNNING] failed to get ViEBase, ECMedia_video_stop_send"));
  channel = 3;
  EXPECT_EQ(media.ECMedia_audio_create_channel(channel, true), -99);
  // Here the id is reset although the call failed. Without any engine it would have kept its 3.
  EXPECT_EQ(channel, -1);
  EXPECT_TRUE(flatMediaWaitUntil([] {
    return flatMediaTracedContains(
        "[ECMEDIA WARNNING] failed to get ViEBase, ECMedia_audio_create_channel");
  }));
  // Covers both calls made since `from`: without the base, neither of them got through to the
  // engine.
  EXPECT_EQ(callsSince(from), std::vector<std::string>{});
}

TEST_F(ECMediaFlatVideo, NetworkRowsWithoutTheVideoNetworkPart) {
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  int audio = -1;
  ASSERT_EQ(media.ECMedia_audio_create_channel(audio, false), 0);

  // The voice channel is real while the video engine has no network part. Setting the type
  // succeeds all the same and makes no recorded call on the video engine.
  const size_t from = callCount();
  EXPECT_EQ(media.ECMedia_set_network_type(audio, 4, "wifi"), 0);
  EXPECT_EQ(media.ECMedia_set_network_type(audio, 4, "noNetwork"), -99);
  EXPECT_EQ(callsSince(from), std::vector<std::string>{});

  // The video figures cannot be read: nothing is delivered. Without a video channel they are
  // not asked for.
  long long figures[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(media.ECMedia_get_network_statistic(audio, 4, &figures[0], &figures[1], &figures[2],
                                                &figures[3], &figures[4]),
            -99);
  // It is all or nothing: the audio figures could have been read, but none of the five is written
  // when the video ones fail.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(figures[i], -1) << i;
  ASSERT_EQ(media.ECMedia_get_network_statistic(audio, -1, &figures[0], &figures[1], &figures[2],
                                                &figures[3], &figures[4]),
            0);
  // The audio channel has neither sent nor received, so every figure is a delivered 0, distinct
  // from the -1 it held before.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(figures[i], 0) << i;
  serphone::CallStatisticsInfo statistics;
  // As for voice, channel -1 is turned down with -1, although the same query on channel 4 answers
  // 0 over this engine.
  EXPECT_EQ(media.ECMedia_get_media_statistics(-1, true, statistics), -1);
}

// The base rows over the real video engine: channels can be made and deleted.
TEST(ECMediaFlatRealVideo, BaseRowsRunTheRealEngine) {
  // Null selects the real engine's parts. It is set before init because the parts decide which
  // engine is made.
  ECMediaSetVideoEnginePartsForTest(nullptr);
  EngineMediaInterface media;
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  int channel = -1;
  ASSERT_EQ(media.ECMedia_audio_create_channel(channel, true), 0);
  ASSERT_GE(channel, 0);
  // The engine's refusals pass through: the channel has no ports yet.
  EXPECT_EQ(media.ECMedia_video_start_receive(channel), -1);
  EXPECT_EQ(media.ECMedia_video_stop_send(channel), -1);  // not sending
  EXPECT_EQ(media.ECMedia_video_start_send(channel + 100), -1);  // no such channel
  // The delete below overwrites `channel` with -1, so the id is kept to show that the engine no
  // longer knows it.
  const int deleted = channel;
  EXPECT_EQ(media.ECMedia_delete_channel(channel, true), 0);
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(media.ECMedia_video_start_send(deleted), -1);
  EXPECT_EQ(media.ECMedia_uninit_video(), 0);
  EXPECT_EQ(media.ECMedia_uninit_video(), -99);
  ECMediaSetVideoEnginePartsForTest(nullptr);
}

}  // namespace
