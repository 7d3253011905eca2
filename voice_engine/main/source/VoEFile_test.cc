// The file interface on a driven device: refusals before Init and for unknown channels, local
// playout into the playout, files as the microphone (replacing, mixing, engine-wide), playout and
// microphone recordings in the format their compression selects, positions, durations and the
// conversions with their short tail and failed writes.

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEFile.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Playout and capture are measured at this rate, so one 10 ms device tick is 160 samples and ten
// ticks are 1600.
constexpr int kFileTestRate = 16000;

// The process id keeps test processes running at the same time apart. Within one process the same
// name gives the same path, so two live files need different names.
std::string FileTestPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("voe_file_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// The phase starts at zero, and the result is cast without clamping, so the amplitude has to stay
// within the 16-bit range. At 1000 Hz and 8000 Hz sampling one period is 8 samples.
std::vector<int16_t> FileTestSine(double hz, int rateHz, int samples, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    out[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * 3.14159265358979323846 * hz * i / rateHz)));
  }
  return out;
}

// Appends the low byte first, as WAV fields are stored: 16 in 4 bytes becomes 10 00 00 00 in hex.
// At most 4 bytes may be asked for, since a shift by 32 or more is undefined for a 32-bit value.
void FileTestPut(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Two bytes per sample in little-endian order: -2 becomes FE FF. The result serves both as a raw
// PCM file and as the data chunk of a WAV file.
std::vector<uint8_t> FileTestPcmBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) FileTestPut(bytes, static_cast<uint16_t>(s), 2);
  return bytes;
}

// A mono 16-bit PCM WAV file of `samples`.
std::vector<uint8_t> FileTestWav(const std::vector<int16_t>& samples, int rateHz) {
  std::vector<uint8_t> out;
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 bytes of WAVE, 24 of the fmt chunk and 8 of
  // the data chunk's header make 36. With 1600 samples the field is 36 + 3200 = 3236.
  FileTestPut(out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The length of the fmt body: the six fields written next take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
  FileTestPut(out, 16, 4);
  // Format tag 1 is linear PCM; the second 1 is the channel count.
  FileTestPut(out, 1, 2);
  FileTestPut(out, 1, 2);
  FileTestPut(out, static_cast<uint32_t>(rateHz), 4);
  // Bytes per second, then bytes per sample frame: a mono 16-bit frame is 2 bytes, so 16000 Hz
  // gives 32000.
  FileTestPut(out, static_cast<uint32_t>(rateHz) * 2, 4);
  FileTestPut(out, 2, 2);
  FileTestPut(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  FileTestPut(out, dataBytes, 4);
  const std::vector<uint8_t> pcm = FileTestPcmBytes(samples);
  out.insert(out.end(), pcm.begin(), pcm.end());
  return out;
}

// The tag sits at offset 20, after the 12-byte RIFF header and the 8-byte fmt chunk header,
// provided fmt is the first chunk. Input that is too short or doesn't begin with RIFF gives 0,
// which the recording test uses as its mark for raw PCM.
uint16_t FileTestWavFormatTag(const std::vector<uint8_t>& wav) {
  if (wav.size() < 22 || std::memcmp(wav.data(), "RIFF", 4) != 0) return 0;
  return static_cast<uint16_t>(wav[20] | wav[21] << 8);
}

CodecInst FileTestCodec(int pltype, const char* name, int rate, int pacsize, int channels,
                        int bitrate) {
  CodecInst codec;
  codec.pltype = pltype;
  // Copies at most one byte less than the array holds, so a long name is cut and the last byte is
  // left alone.
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.plfreq = rate;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = bitrate;
  return codec;
}

// An engine with its file interface; files written by the test are removed at the end.
struct FileEngine {
  // Members are initialised in declaration order, so driven has to stay declared before file: the
  // interface is fetched from its engine.
  FileEngine() : file(VoEFile::GetInterface(driven.engine)) {}
  ~FileEngine() {
    // The destructor's body runs before the members are destroyed, so the interface is given back
    // while the engine still exists.
    file->Release();
    // Removing a path that was never created just returns false, so names reserved for refused
    // operations can stay in the list.
    for (const std::string& path : paths) std::filesystem::remove(path);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Path(name);
    test::WriteFileBytes(path, bytes);
    return path;
  }
  // Registers the path for removal whether or not a file is made there. It returns a copy, because
  // a later call may reallocate the vector. The newest entry is paths.back(), which the playout
  // recording test relies on.
  std::string Path(const std::string& name) {
    paths.push_back(FileTestPath(name));
    return paths.back();
  }
  int LastError() { return driven.base->LastError(); }

  test::DrivenEngine driven;
  VoEFile* file;
  std::vector<std::string> paths;
};

TEST(VoEFile, RefusalsBeforeInitAndForUnknownChannels) {
  FileEngine e;
  VoEFile& f = *e.file;
  // 1600 samples at 16 kHz are 100 ms, the duration expected below, and 3200 bytes of PCM, the
  // size expected of the conversion.
  const std::string wav = e.Write("refusal.wav", FileTestWav(FileTestSine(440, 16000, 1600, 8000), 16000));
  const std::string out = e.Path("refusal_out.wav");
  test::MemoryInStream in({}, false);
  test::MemoryOutStream outStream(1000, /*canRewind=*/false);
  CodecInst pcmu = FileTestCodec(0, "PCMU", 8000, 160, 1, 64000);
  // The calls are kept as closures so that one list can run twice: before Init, expecting
  // kVeNotInitialized, and after it, when channel 0 still hasn't been created, expecting
  // kVeChannelNotValid.
  const std::vector<std::pair<const char*, std::function<int()>>> channelOperations = {
      {"StartPlayingFileLocally", [&] { return f.StartPlayingFileLocally(0, wav.c_str()); }},
      {"StartPlayingFileLocally stream", [&] { return f.StartPlayingFileLocally(0, &in); }},
      {"StopPlayingFileLocally", [&] { return f.StopPlayingFileLocally(0); }},
      {"IsPlayingFileLocally", [&] { return f.IsPlayingFileLocally(0); }},
      {"ScaleLocalFilePlayout", [&] { return f.ScaleLocalFilePlayout(0, 1.0f); }},
      {"StartPlayingFileAsMicrophone", [&] { return f.StartPlayingFileAsMicrophone(0, wav.c_str()); }},
      {"StartPlayingFileAsMicrophone stream", [&] { return f.StartPlayingFileAsMicrophone(0, &in); }},
      {"StopPlayingFileAsMicrophone", [&] { return f.StopPlayingFileAsMicrophone(0); }},
      {"IsPlayingFileAsMicrophone", [&] { return f.IsPlayingFileAsMicrophone(0); }},
      {"ScaleFileAsMicrophonePlayout", [&] { return f.ScaleFileAsMicrophonePlayout(0, 1.0f); }},
      {"StartRecordingPlayout", [&] { return f.StartRecordingPlayout(0, out.c_str(), &pcmu); }},
      {"StartRecordingPlayout stream", [&] { return f.StartRecordingPlayout(0, &outStream, &pcmu); }},
      {"StopRecordingPlayout", [&] { return f.StopRecordingPlayout(0); }},
  };
  // These take no channel, so they belong to the run before Init and are left out of the second
  // one.
  const std::vector<std::pair<const char*, std::function<int()>>> engineOperations = {
      {"StartRecordingMicrophone", [&] { return f.StartRecordingMicrophone(out.c_str()); }},
      {"StartRecordingMicrophone stream", [&] { return f.StartRecordingMicrophone(&outStream); }},
      {"StopRecordingMicrophone", [&] { return f.StopRecordingMicrophone(); }},
  };
  for (const auto* table : {&channelOperations, &engineOperations}) {
    for (const auto& [name, operation] : *table) {
      SCOPED_TRACE(name);
      EXPECT_EQ(operation(), -1);
      EXPECT_EQ(e.LastError(), kVeNotInitialized);
    }
  }
  // Durations, positions and conversions need no Init.
  int durationMs = 0;
  ASSERT_EQ(f.GetFileDuration(wav.c_str(), durationMs), 0);
  EXPECT_EQ(durationMs, 100);
  int positionMs = 0;
  // The failure is about the channel and not about initialization, which shows that this call gets
  // past the point where the operations above are refused.
  EXPECT_EQ(f.GetPlaybackPosition(0, positionMs), -1);
  EXPECT_EQ(e.LastError(), kVeChannelNotValid);
  EXPECT_EQ(f.ConvertWAVToPCM(wav.c_str(), out.c_str()), 0);
  // The WAV header is gone and the samples remain: 1600 * 2 bytes.
  EXPECT_EQ(test::ReadFileBytes(out).size(), 3200u);

  ASSERT_EQ(e.driven.Init(), 0);
  for (const auto& [name, operation] : channelOperations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(operation(), -1);
    EXPECT_EQ(e.LastError(), kVeChannelNotValid);
  }
  // Local playout has no engine-wide form; the microphone's does.
  EXPECT_EQ(f.StartPlayingFileLocally(-1, wav.c_str()), -1);
  EXPECT_EQ(e.LastError(), kVeChannelNotValid);
  EXPECT_EQ(f.IsPlayingFileLocally(-1), -1);
  EXPECT_EQ(f.GetFileDuration(e.Path("missing.wav").c_str(), durationMs), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
}

TEST(VoEFile, LocalFileMixesIntoThePlayoutUntilItEnds) {
  FileEngine e;
  VoEFile& f = *e.file;
  ASSERT_EQ(e.driven.Init(), 0);
  const int id = e.driven.base->CreateChannel();
  // This channel is given no file that starts. It separates "no player" from "player has ended" in
  // the position checks, and keeps kVeAlreadyPlaying from hiding the format errors further down.
  const int idle = e.driven.base->CreateChannel();
  ASSERT_GE(idle, 0);
  // 300 ms of 1 kHz at 8 kHz: the player converts it to the playout's rate.
  const std::string wav = e.Write("local.wav", FileTestWav(FileTestSine(1000, 8000, 2400, 8000), 8000));
  ASSERT_EQ(f.StartPlayingFileLocally(id, wav.c_str(), false, 1, 1.0f), 0);
  EXPECT_EQ(f.IsPlayingFileLocally(id), 1);
  // A second file is refused and the first goes on.
  EXPECT_EQ(f.StartPlayingFileLocally(id, wav.c_str()), -1);
  EXPECT_EQ(e.LastError(), kVeAlreadyPlaying);
  EXPECT_EQ(f.IsPlayingFileLocally(id), 1);
  // 2.5 is over the limit and 2.0 is still accepted. The last accepted value, 0.5, is the one in
  // force when the peak is measured.
  EXPECT_EQ(f.ScaleLocalFilePlayout(id, 2.5f), -1);
  EXPECT_EQ(e.LastError(), kVeBadArgument);
  EXPECT_EQ(f.ScaleLocalFilePlayout(id, 2.0f), 0);
  EXPECT_EQ(f.ScaleLocalFilePlayout(id, 0.5f), 0);

  // Attached to the mixer once the channel plays out.
  ASSERT_EQ(e.driven.base->StartPlayout(id), 0);
  // Ten ticks are 100 ms of playout; the position bounds below allow two blocks either way.
  for (int i = 0; i < 10; ++i) e.driven.device.Tick();
  int positionMs = 0;
  ASSERT_EQ(f.GetPlaybackPosition(id, positionMs), 0);
  EXPECT_GE(positionMs, 80);
  EXPECT_LE(positionMs, 120);
  const std::vector<int16_t> played = e.driven.device.Played();
  ASSERT_GE(played.size(), 1600u);
  // The ten blocks just played, 160 samples each, so the tone is measured without whatever came
  // before them.
  const std::vector<int16_t> tail(played.end() - 1600, played.end());
  EXPECT_GT(test::GoertzelPower(tail, 1000, kFileTestRate), 1e5);
  int16_t peak = 0;
  for (int16_t s : tail) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
  EXPECT_NEAR(peak, 4000, 400);  // scaled by 0.5

  // With the first ten ticks this makes 400 ms, past the end of the 300 ms file, which isn't
  // looped.
  for (int i = 0; i < 30; ++i) e.driven.device.Tick();
  EXPECT_EQ(f.IsPlayingFileLocally(id), 0);
  // A channel whose file has ended reports kVeBadFile, while the idle channel, which has had no
  // file, reports kVeInvalidOperation.
  EXPECT_EQ(f.GetPlaybackPosition(id, positionMs), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
  EXPECT_EQ(f.GetPlaybackPosition(idle, positionMs), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);
  // Nothing plays: 0 with a warning; a new file starts over the ended one.
  EXPECT_EQ(f.StopPlayingFileLocally(id), 0);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);
  ASSERT_EQ(f.StartPlayingFileLocally(id, wav.c_str()), 0);
  EXPECT_EQ(f.StopPlayingFileLocally(id), 0);
  EXPECT_EQ(f.IsPlayingFileLocally(id), 0);
  // 1.0 is a valid scale, so the refusal comes from there being nothing to scale after the stop.
  EXPECT_EQ(f.ScaleLocalFilePlayout(id, 1.0f), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);
  // Marks where the stop took effect in the played samples, so that the silence check looks at the
  // five later blocks and not at the tone before them.
  const size_t stoppedAt = e.driven.device.Played().size();
  for (int i = 0; i < 5; ++i) e.driven.device.Tick();
  const std::vector<int16_t> after = e.driven.device.Played();
  const std::vector<int16_t> silence(after.begin() + static_cast<long>(stoppedAt), after.end());
  EXPECT_LT(test::GoertzelPower(silence, 1000, kFileTestRate), 1e3);

  // Formats without a player are refused by every play operation.
  test::MemoryInStream stream(FileTestPcmBytes(FileTestSine(500, 16000, 1600, 1000)), false);
  // Each format is tried with the path form and the stream form, on a channel and, through the
  // microphone call with -1, on the whole engine. The code is read right after each call, before
  // the next one can replace it.
  for (int format : {3, 5, 6, 10}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(f.StartPlayingFileLocally(idle, wav.c_str(), false, format), -1);
    EXPECT_EQ(e.LastError(), kVeInvalidArgument);
    EXPECT_EQ(f.StartPlayingFileLocally(idle, &stream, format), -1);
    EXPECT_EQ(e.LastError(), kVeInvalidArgument);
    EXPECT_EQ(f.StartPlayingFileAsMicrophone(idle, wav.c_str(), false, false, format), -1);
    EXPECT_EQ(e.LastError(), kVeInvalidArgument);
    EXPECT_EQ(f.StartPlayingFileAsMicrophone(-1, &stream, false, format), -1);
    EXPECT_EQ(e.LastError(), kVeInvalidArgument);
  }
  // The cast picks the stream overload; a bare nullptr would fit the path overload equally well
  // and not compile.
  EXPECT_EQ(f.StartPlayingFileLocally(idle, static_cast<InStream*>(nullptr)), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
  EXPECT_EQ(f.StartPlayingFileLocally(idle, e.Path("absent.wav").c_str()), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
  // The failed starts leave no half-started player behind.
  EXPECT_EQ(f.IsPlayingFileLocally(idle), 0);
}

// The decoded PCMU audio the peer received after `skip` packets.
std::vector<int16_t> FileTestReceivedAudio(const testbed::RtpPeer& peer, size_t skip) {
  std::vector<int16_t> audio;
  size_t seen = 0;
  for (const testbed::PeerDatagram& datagram : peer.Received()) {
    test::SentRtp rtp;
    // The peer's list can hold more than the wanted audio, so datagrams from other sockets, those
    // that don't parse as RTP and payload types other than 0 are passed over before counting.
    if (datagram.socket != testbed::RtpPeer::kRtp || !test::ParseSentRtp(datagram.bytes, rtp) ||
        rtp.payloadType != 0) {
      continue;
    }
    // Counts accepted packets only: with skip 2, the packets numbered 0 and 1 are dropped and
    // decoding starts at number 2.
    if (seen++ < skip) continue;
    // PCMU carries one byte per sample, so a 160-byte packet adds 160 samples, or 20 ms at 8 kHz.
    for (uint8_t byte : rtp.payload) audio.push_back(test::UlawToLinear(byte));
  }
  return audio;
}

TEST(VoEFile, FileAsMicrophoneReplacesOrMixesTheCapture) {
  testbed::RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  FileEngine e;
  VoEFile& f = *e.file;
  ASSERT_EQ(e.driven.Init(), 0);
  int localPort = 0;
  const int id = e.driven.ReceivingChannel(localPort);
  ASSERT_EQ(e.driven.base->SetSendDestination(id, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"), 0);
  // 16000 samples are one second, which holds 500 whole periods, so the loop joins without a jump
  // that would spread energy to other frequencies.
  e.driven.device.SetSource(FileTestSine(500, kFileTestRate, 16000, 6000), /*loop=*/true);
  ASSERT_EQ(e.driven.base->StartSend(id), 0);
  // Ten seconds of sound, well beyond the 200 ms phases of this test, so the file doesn't end by
  // itself. Its 1500 Hz lies far from the capture's 500 Hz and each can be measured alone.
  const std::string wav =
      e.Write("mic.wav", FileTestWav(FileTestSine(1500, kFileTestRate, 160000, 6000), kFileTestRate));

  // Each phase: 20 blocks (10 packets), of which the last 8 packets are measured.
  auto phase = [&](const char* name) {
    SCOPED_TRACE(name);
    // A packet decodes to 160 samples, so dividing the total by 160 gives the number of packets
    // received so far.
    const size_t before = FileTestReceivedAudio(peer, 0).size() / 160;
    for (int i = 0; i < 20; ++i) e.driven.device.Tick();
    // The packets travel through a socket, so the last ones may arrive after the ticks are done;
    // measuring without this wait could miss them.
    EXPECT_TRUE(test::WaitUntil([&] { return FileTestReceivedAudio(peer, 0).size() / 160 >= before + 10; }));
    // Two packets are left out because those at the switch can still carry sound from the phase
    // before. Eight of the ten remain.
    const std::vector<int16_t> audio = FileTestReceivedAudio(peer, before + 2);
    return std::pair{test::GoertzelPower(audio, 500, 8000), test::GoertzelPower(audio, 1500, 8000)};
  };
  const auto [micOnly500, micOnly1500] = phase("microphone");
  // A factor of 100 in power is a factor of 10 in amplitude, wide enough to tell a missing tone
  // from a present one.
  EXPECT_GT(micOnly500, 100 * micOnly1500);

  ASSERT_EQ(f.StartPlayingFileAsMicrophone(id, wav.c_str(), false, /*mix=*/false), 0);
  EXPECT_EQ(f.IsPlayingFileAsMicrophone(id), 1);
  const auto [replaced500, replaced1500] = phase("replaced");
  EXPECT_GT(replaced1500, 100 * replaced500);

  // A second start keeps the file, warns, and takes the new mix flag.
  ASSERT_EQ(f.StartPlayingFileAsMicrophone(id, wav.c_str(), false, /*mix=*/true), 0);
  EXPECT_EQ(e.LastError(), kVeAlreadyPlaying);
  // Half the amplitude is a quarter of the power, so the file's tone should come out near 0.25 of
  // its earlier level; the bounds 0.1 and 0.5 below enclose that.
  ASSERT_EQ(f.ScaleFileAsMicrophonePlayout(id, 0.5f), 0);
  const auto [mixed500, mixed1500] = phase("mixed");
  EXPECT_GT(mixed500, 0.3 * micOnly500);
  EXPECT_GT(mixed1500, 0.1 * replaced1500);
  EXPECT_LT(mixed1500, 0.5 * replaced1500);

  ASSERT_EQ(f.StopPlayingFileAsMicrophone(id), 0);
  EXPECT_EQ(f.IsPlayingFileAsMicrophone(id), 0);
  // Stopping twice still returns 0 and only leaves a warning code, whereas scaling without a file
  // fails with -1.
  EXPECT_EQ(f.StopPlayingFileAsMicrophone(id), 0);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);
  EXPECT_EQ(f.ScaleFileAsMicrophonePlayout(id, 1.0f), -1);

  // Engine-wide: the transmit mixer's file reaches every sending channel.
  ASSERT_EQ(f.StartPlayingFileAsMicrophone(-1, wav.c_str(), false, /*mix=*/false), 0);
  EXPECT_EQ(f.IsPlayingFileAsMicrophone(-1), 1);
  // The two states are separate: a file played for the whole engine isn't reported as the
  // channel's own.
  EXPECT_EQ(f.IsPlayingFileAsMicrophone(id), 0);
  const auto [wide500, wide1500] = phase("engine-wide");
  EXPECT_GT(wide1500, 100 * wide500);
  ASSERT_EQ(f.StopPlayingFileAsMicrophone(-1), 0);
  EXPECT_EQ(f.IsPlayingFileAsMicrophone(-1), 0);
}

TEST(VoEFile, PlayoutRecordingTakesTheFormatOfItsCompression) {
  FileEngine e;
  VoEFile& f = *e.file;
  ASSERT_EQ(e.driven.Init(), 0);
  const int id = e.driven.base->CreateChannel();
  ASSERT_EQ(e.driven.base->StartPlayout(id), 0);
  // The channel's playout is the local file's 1 kHz tone.
  const std::string wav =
      e.Write("source.wav", FileTestWav(FileTestSine(1000, kFileTestRate, 160000, 8000), kFileTestRate));
  // The source lasts ten seconds, so it goes on through all the recordings below, which together
  // take about one second of ticks.
  ASSERT_EQ(f.StartPlayingFileLocally(id, wav.c_str()), 0);

  // One compression and the file it should produce. The bytes for 10 ms follow from the rate:
  // 16000 / 100 * 2 = 320 for linear samples, 8000 / 100 = 80 for the one-byte PCMA and PCMU.
  struct Case {
    const char* name;
    int pltype;  // -1: no compression
    int rate;
    int pacsize;
    uint16_t wavTag;  // 0: raw PCM
    size_t bytesPer10Ms;
  };
  // One name is in lower case on purpose of coverage: it still has to select the A-law format, tag
  // 6.
  const Case cases[] = {
      {"none", -1, 16000, 320, 0, 320},
      {"pcma", 8, 8000, 160, 6, 80},
      {"PCMU", 0, 8000, 160, 7, 80},
      {"L16", 96, 16000, 160, 1, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = e.Path(std::string("rec_") + c.name);
    CodecInst codec = FileTestCodec(c.pltype, c.name, c.rate, c.pacsize, 1, c.rate * 8);
    ASSERT_EQ(f.StartRecordingPlayout(id, path.c_str(), c.pltype < 0 ? nullptr : &codec), 0);
    // A running recording goes on; a second file is not made.
    EXPECT_EQ(f.StartRecordingPlayout(id, e.Path("second").c_str(), &codec), 0);
    for (int i = 0; i < 20; ++i) e.driven.device.Tick();
    ASSERT_EQ(f.StopRecordingPlayout(id), 0);
    // The newest path is the one reserved for the second start, so nothing may call Path between
    // that start and this check.
    EXPECT_FALSE(std::filesystem::exists(e.paths.back()));
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    EXPECT_EQ(FileTestWavFormatTag(bytes), c.wavTag);
    // 44 bytes are the RIFF header (12), the fmt chunk (24) and the data chunk's header (8); a raw
    // file starts with its samples.
    const size_t header = c.wavTag == 0 ? 0 : 44;
    ASSERT_GE(bytes.size(), header);
    // Twenty ticks give twenty blocks, with two blocks of leeway at the edges: for PCMU 1600
    // bytes, give or take 160.
    EXPECT_NEAR(static_cast<double>(bytes.size() - header), 20.0 * c.bytesPer10Ms,
                2.0 * c.bytesPer10Ms);
    // The tone can be measured directly in linear samples only; the companded files are checked by
    // tag and size.
    if (c.wavTag == 0 || c.wavTag == 1) {
      const std::vector<int16_t> samples =
          test::Samples(std::vector<uint8_t>(bytes.begin() + static_cast<long>(header), bytes.end()));
      EXPECT_GT(test::GoertzelPower(samples, 1000, c.rate), 1e5);
    }
  }
  // Not recording: -1 and the stored code stays.
  EXPECT_EQ(f.ScaleLocalFilePlayout(id, 3.0f), -1);
  // The refused scale just before put kVeBadArgument in place. Finding it again after this failing
  // stop shows that the stop stored no code of its own.
  EXPECT_EQ(f.StopRecordingPlayout(id), -1);
  EXPECT_EQ(e.LastError(), kVeBadArgument);

  // Two channels suit a file but not a stream; a compressed file is not written here.
  CodecInst stereo = FileTestCodec(96, "L16", 16000, 160, 2, 512000);
  ASSERT_EQ(f.StartRecordingPlayout(id, e.Path("stereo.wav").c_str(), &stereo), 0);
  ASSERT_EQ(f.StopRecordingPlayout(id), 0);
  test::MemoryOutStream stream(1000, /*canRewind=*/false);
  EXPECT_EQ(f.StartRecordingPlayout(id, &stream, &stereo), -1);
  EXPECT_EQ(e.LastError(), kVeBadArgument);
  CodecInst amr = FileTestCodec(112, "AMR", 8000, 160, 1, 12200);
  EXPECT_EQ(f.StartRecordingPlayout(id, e.Path("rec.amr").c_str(), &amr), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
  // The stream form as the video engine records: L16 at its rate, one channel.
  CodecInst l16 = FileTestCodec(96, "L16", 16000, 160, 1, 256000);
  // Being able to rewind lets the stop go back and fill in the header's lengths, which is what the
  // length check below depends on.
  test::MemoryOutStream rewinding(1000, /*canRewind=*/true);
  ASSERT_EQ(f.StartRecordingPlayout(id, &rewinding, &l16), 0);
  for (int i = 0; i < 10; ++i) e.driven.device.Tick();
  ASSERT_EQ(f.StopRecordingPlayout(id), 0);
  EXPECT_EQ(FileTestWavFormatTag(rewinding.bytes), 1);
  ASSERT_GE(rewinding.bytes.size(), 44u + 9 * 320);
  // The data chunk's length is at offset 40, low byte first, and has to equal what follows the
  // 44-byte header.
  const uint32_t dataLength = rewinding.bytes[40] | rewinding.bytes[41] << 8 |
                              rewinding.bytes[42] << 16 | rewinding.bytes[43] << 24;
  EXPECT_EQ(dataLength, rewinding.bytes.size() - 44);
  // A stream whose header cannot be finished: the stop reports it, and the channel is free to
  // record again.
  ASSERT_EQ(f.StartRecordingPlayout(id, &stream, &l16), 0);
  e.driven.device.Tick();
  EXPECT_EQ(f.StopRecordingPlayout(id), -1);
  EXPECT_EQ(e.LastError(), kVeStopRecordingFailed);
  const std::string again = e.Path("again.wav");
  ASSERT_EQ(f.StartRecordingPlayout(id, again.c_str(), &l16), 0);
  e.driven.device.Tick();
  EXPECT_EQ(f.StopRecordingPlayout(id), 0);
  // More than a bare header, so the new recording did receive audio after the failed stop.
  EXPECT_GT(test::ReadFileBytes(again).size(), 44u);
}

TEST(VoEFile, MicrophoneRecordingRunsTheCaptureOnlyWhileNeeded) {
  FileEngine e;
  VoEFile& f = *e.file;
  ASSERT_EQ(e.driven.Init(), 0);
  e.driven.device.SetSource(FileTestSine(700, kFileTestRate, 16000, 6000), true);
  const std::string path = e.Path("microphone.pcm");
  // The counters are compared with their values just before the call, so device starts made
  // earlier don't matter.
  const int startsBefore = e.driven.device.StartRecordingCalls();
  ASSERT_EQ(f.StartRecordingMicrophone(path.c_str()), 0);
  // No channel is sending here, so the capture isn't running and the recording has to start it;
  // otherwise there would be nothing to record.
  EXPECT_EQ(e.driven.device.StartRecordingCalls(), startsBefore + 1);
  for (int i = 0; i < 10; ++i) e.driven.device.Tick();
  const int stopsBefore = e.driven.device.StopRecordingCalls();
  ASSERT_EQ(f.StopRecordingMicrophone(), 0);
  // Nothing else needs the capture, so ending the recording also stops the device.
  EXPECT_EQ(e.driven.device.StopRecordingCalls(), stopsBefore + 1);
  const std::vector<int16_t> samples = test::Samples(test::ReadFileBytes(path));
  // Without a compression the file is raw 16 kHz PCM: ten ticks of 160 samples, with one block of
  // leeway.
  ASSERT_GE(samples.size(), 9u * 160);
  EXPECT_GT(test::GoertzelPower(samples, 700, kFileTestRate), 1e5);
  // No recording: the mixer's refusal.
  EXPECT_EQ(f.StopRecordingMicrophone(), -1);
}

TEST(VoEFile, ConversionsKeepFullBlocksAndReportFailedWrites) {
  FileEngine e;
  VoEFile& f = *e.file;
  // 500 samples: three 10 ms blocks are converted, the last 20 samples dropped.
  const std::vector<int16_t> samples = FileTestSine(300, kFileTestRate, 500, 12000);
  const std::string pcm = e.Write("in.pcm", FileTestPcmBytes(samples));
  const std::string wav = e.Path("out.wav");
  const std::string back = e.Path("back.pcm");
  ASSERT_EQ(f.ConvertPCMToWAV(pcm.c_str(), wav.c_str()), 0);
  const std::vector<uint8_t> wavBytes = test::ReadFileBytes(wav);
  EXPECT_EQ(FileTestWavFormatTag(wavBytes), 1);
  // Three blocks of 160 samples at 2 bytes are 960 bytes after the 44-byte header.
  EXPECT_EQ(wavBytes.size(), 44u + 960);
  ASSERT_EQ(f.ConvertWAVToPCM(wav.c_str(), back.c_str()), 0);
  const std::vector<int16_t> roundTrip = test::Samples(test::ReadFileBytes(back));
  // The round trip is exact for the 480 samples kept, since both directions carry linear samples
  // at the same rate.
  EXPECT_EQ(roundTrip, std::vector<int16_t>(samples.begin(), samples.begin() + 480));

  // The stream forms.
  test::MemoryInStream in(FileTestPcmBytes(samples), false);
  test::MemoryOutStream out(1000, /*canRewind=*/false);
  // The conversion succeeds although the output cannot rewind, unlike stopping a channel's
  // recording on such a stream, which returns -1.
  ASSERT_EQ(f.ConvertPCMToWAV(&in, &out), 0);
  // A stream cannot rewind to update the header's lengths; the samples are the file's.
  EXPECT_EQ(FileTestWavFormatTag(out.bytes), 1);
  // The headers are left out of the comparison because their length fields may differ.
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + 44, out.bytes.end()),
            std::vector<uint8_t>(wavBytes.begin() + 44, wavBytes.end()));
  EXPECT_EQ(f.ConvertPCMToWAV(nullptr, &out), -1);
  // The input has already been read to its end, which doesn't matter here: null streams are
  // refused before anything is read.
  EXPECT_EQ(f.ConvertWAVToPCM(&in, nullptr), -1);

  // A write refused in the middle of the input fails the conversion.
  test::MemoryInStream longIn(FileTestPcmBytes(FileTestSine(300, kFileTestRate, 4800, 12000)), false);
  test::MemoryOutStream refusing(3, /*canRewind=*/false);
  // The input holds 4800 samples, or thirty blocks, so there is plenty left to convert when the
  // output stops accepting writes.
  EXPECT_EQ(f.ConvertPCMToWAV(&longIn, &refusing), -1);

  // Compressed files are not read or written here; a compression must be given.
  CodecInst pcmu = FileTestCodec(0, "PCMU", 8000, 160, 1, 64000);
  EXPECT_EQ(f.ConvertPCMToCompressed(pcm.c_str(), e.Path("out.cmp").c_str(), &pcmu), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
  // A missing compression is an argument error, kept apart from the kVeBadFile reported for a
  // compressed file that can't be written.
  EXPECT_EQ(f.ConvertPCMToCompressed(pcm.c_str(), e.Path("none.cmp").c_str(), nullptr), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidArgument);
  // The input is a readable WAV file, but this conversion doesn't take it as a compressed one.
  EXPECT_EQ(f.ConvertCompressedToPCM(wav.c_str(), e.Path("none.pcm").c_str()), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
  EXPECT_EQ(f.ConvertWAVToPCM(e.Path("absent.wav").c_str(), back.c_str()), -1);
  EXPECT_EQ(e.LastError(), kVeBadFile);
}

}  // namespace
}  // namespace tessaromedia
