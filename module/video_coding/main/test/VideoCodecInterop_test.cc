// The module's streams in ffmpeg, and ffmpeg's streams (libvpx, libx264) through the module: the
// pictures must be the same bytes either way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/RTPVideoHeader.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "module/video_coding/main/test/VideoCodingLink.h"

namespace tessaromedia {
namespace {

using Bytes = std::vector<uint8_t>;

// A scratch directory that lives as long as one test case. Streams and decoded pictures go there,
// and the destructor deletes the directory with everything in it, so results have to be read back
// before the folder leaves scope.
class InteropFolder {
 public:
  InteropFolder() {
    // mkdtemp creates the directory and replaces the six X's in place, which is why the pattern is
    // a writable string and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "vcod-interop-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~InteropFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as empty, so a failed ffmpeg run shows up in the tests'
// counts and byte comparisons.
Bytes InteropRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// command is run on it.
void InteropWrite(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns what the command printed on standard output. When the pipe cannot be opened the result
// is an empty string.
std::string InteropRun(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// ffmpeg's decoding of `path` as planar I420.
Bytes FfmpegDecode(const InteropFolder& folder, const std::string& path) {
  // Repeated calls on one folder overwrite the same file (-y), which works because the bytes are
  // read before the next call.
  const std::string out = folder.File("decoded.yuv");
  InteropRun("ffmpeg -loglevel error -y -i " + path + " -f rawvideo -pix_fmt yuv420p " + out);
  return InteropRead(out);
}

// Appends the low `bytes` bytes of the value, lowest first: PutLe(out, 30, 4) adds 1E 00 00 00.
void PutLe(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// VP8 frames carry no delimiter of their own, so ffmpeg needs them in an IVF container: a 32-byte
// file header, then a 12-byte header with size and timestamp before each frame. The rate is 30
// over 1, so the timestamp of a frame is simply its index.
Bytes IvfOf(const std::vector<Bytes>& frames, uint32_t width, uint32_t height) {
  Bytes out = {'D', 'K', 'I', 'F'};
  PutLe(out, 0, 2);
  PutLe(out, 32, 2);
  out.insert(out.end(), {'V', 'P', '8', '0'});
  PutLe(out, width, 2);
  PutLe(out, height, 2);
  PutLe(out, 30, 4);
  PutLe(out, 1, 4);
  PutLe(out, frames.size(), 4);
  PutLe(out, 0, 4);
  for (size_t i = 0; i < frames.size(); ++i) {
    PutLe(out, frames[i].size(), 4);
    PutLe(out, i, 8);
    out.insert(out.end(), frames[i].begin(), frames[i].end());
  }
  return out;
}

// The reverse of IvfOf: skips the 32-byte file header and walks the frames by their sizes. A last
// frame whose bytes run past the end of the file is dropped.
std::vector<Bytes> IvfFrames(const Bytes& file) {
  std::vector<Bytes> frames;
  size_t at = 32;
  while (at + 12 <= file.size()) {
    // The top byte is widened to unsigned before the shift, because a promoted int shifted by 24
    // could run into the sign bit.
    const uint32_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                          static_cast<uint32_t>(file[at + 3]) << 24;
    at += 12;
    if (at + size > file.size()) break;
    frames.emplace_back(file.begin() + static_cast<ptrdiff_t>(at),
                        file.begin() + static_cast<ptrdiff_t>(at + size));
    at += size;
  }
  return frames;
}

// The NAL units of an Annex-B stream (without start codes), grouped into access units: a new
// one starts at a parameter set, a delimiter, or a slice whose first macroblock is 0.
std::vector<std::vector<Bytes>> AccessUnits(const Bytes& stream) {
  std::vector<size_t> starts;
  // Only the three-byte code 00 00 01 is searched for. In 00 00 00 01 65 it matches at index 1 and
  // the unit starts at 4; the leading zero then counts as the tail of the unit before it.
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<std::vector<Bytes>> units;
  bool sliceSeen = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The unit ends where the next start code begins. Zeros in front of that are trimmed, since
    // they belong to a four-byte start code or to padding: a NAL unit does not end in a zero byte.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;
    Bytes unit(stream.begin() + static_cast<ptrdiff_t>(starts[k]),
               stream.begin() + static_cast<ptrdiff_t>(end));
    if (unit.empty()) continue;
    const int type = unit[0] & 0x1F;
    const bool slice = type == 1 || type == 5;
    // The first macroblock number is Exp-Golomb coded right after the header byte, and the value 0
    // is the single bit 1, so the top bit tells the first slice of a picture.
    const bool firstSlice = slice && unit.size() > 1 && (unit[1] & 0x80) != 0;
    // A new access unit opens only once the current one holds a slice. Types 7, 8, 6, 5 in a row
    // therefore stay together, and a following type 1 with its top bit set opens the next; later
    // slices of that picture join it.
    if (units.empty() || ((type == 7 || type == 9 || firstSlice) && sliceSeen)) {
      units.emplace_back();
      sliceSeen = false;
    }
    if (slice) sliceSeen = true;
    units.back().push_back(std::move(unit));
  }
  return units;
}

// Joins the pictures in rendering order without padding, the layout that ffmpeg's rawvideo output
// has.
Bytes Concatenated(const std::vector<testbed::RenderedPicture>& pictures) {
  Bytes all;
  for (const auto& picture : pictures) all.insert(all.end(), picture.bytes.begin(), picture.bytes.end());
  return all;
}

// Runs ffprobe twice: once for the stream's fields as name=value lines, once for one key_frame
// flag per frame. -count_frames makes it decode the stream, without which nb_read_frames would not
// be filled in.
std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream lines(InteropRun(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,profile,width,height,nb_read_frames -of default=nw=1 " + path));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::istringstream keys(InteropRun("ffprobe -v error -select_streams v:0 -show_entries "
                                     "frame=key_frame -of csv=p=0 " + path));
  int keyFrames = 0;
  // rfind with position 0 looks at the first character only, so further fields on a line do not
  // disturb the count.
  for (std::string line; std::getline(keys, line);) keyFrames += line.rfind('1', 0) == 0 ? 1 : 0;
  values["key_frames"] = std::to_string(keyFrames);
  return values;
}

TEST(VideoCodecInterop, ModuleStreamsPlayInFfmpeg) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    InteropFolder folder;
    testbed::VideoLinkConfig config;
    config.codec = codec;
    config.width = 352;
    config.height = 288;
    config.frames = 40;
    testbed::VideoCodingLink link(config);
    // Has to be set before Run, because the renderer copies a picture's bytes only while this is
    // on.
    link.Renderer().keepBytes = true;
    link.Run();
    ASSERT_EQ(config.frames, link.Rendered().size());
    std::vector<Bytes> frames;
    for (const auto& [timestamp, bytes] : link.Sent().frames) frames.push_back(bytes);
    const bool vp8 = codec == kVideoCodecVP8;
    Bytes file;
    // Recorded VP8 frames are bare and need the IVF wrapping. H.264 frames were recorded with
    // start codes before their NAL units, so joining them already gives an Annex-B file.
    if (vp8) {
      file = IvfOf(frames, config.width, config.height);
    } else {
      for (const Bytes& frame : frames) file.insert(file.end(), frame.begin(), frame.end());
    }
    const std::string path = folder.File(vp8 ? "module.ivf" : "module.264");
    InteropWrite(path, file);
    // Both formats define decoding to the exact bit, so the bytes are compared and not a quality
    // measure.
    EXPECT_EQ(Concatenated(link.Rendered()), FfmpegDecode(folder, path)) << path;

    const auto probe = Probe(path);
    EXPECT_EQ(vp8 ? "vp8" : "h264", probe.at("codec_name"));
    if (!vp8) {
      EXPECT_EQ("Constrained Baseline", probe.at("profile"));
    }
    EXPECT_EQ("352", probe.at("width"));
    EXPECT_EQ("288", probe.at("height"));
    EXPECT_EQ(std::to_string(config.frames), probe.at("nb_read_frames"));
    // The link marks key frames by timestamp, so a key frame sent in several payloads still counts
    // once.
    EXPECT_EQ(std::to_string(link.Sent().key.size()), probe.at("key_frames")) << path;
  }
}

// Sends ffmpeg's VP8 frames as the module's packetizer would.
void SendIvfFrame(testbed::VideoCodingLink& link, const Bytes& frame, uint32_t index) {
  // The partition layout is taken from the frame's own bytes, as no encoder of the module has seen
  // this frame.
  RTPFragmentationHeader fragmentation;
  VP8Encoder::FillFragmentation(frame.data(), static_cast<uint32_t>(frame.size()), fragmentation);
  RTPVideoHeader header{};
  header.codec = kRTPVideoVP8;
  header.codecHeader.VP8.InitRTPVideoHeaderVP8();
  // Picture ids have 15 bits: index 32767 is followed by 0.
  header.codecHeader.VP8.pictureId = static_cast<int16_t>(index & 0x7FFF);
  // The lowest bit of a VP8 frame's first byte is 0 for a key frame.
  const bool key = !frame.empty() && (frame[0] & 1) == 0;
  // 3000 ticks of the 90 kHz clock are one frame at 30 per second; the renderer divides by its own
  // frame ticks to get the index back.
  link.SendPayload(key ? kVideoFrameKey : kVideoFrameDelta, index * 3000, frame.data(),
                   static_cast<uint32_t>(frame.size()), fragmentation, &header);
}

// Packs ffmpeg's H.264 access units as the module's H.264 encoder packs its own.
class InteropH264Packer : public EncodedImageCallback {
 public:
  // The encoder gets no pictures here, only finished NAL units through SendNalUnit, so the tiny
  // picture size does not limit the streams. What it packs comes back through Encoded.
  InteropH264Packer() : encoder_(1) {
    VideoCodec settings{};
    settings.codecType = kVideoCodecH264;
    settings.width = 16;
    settings.height = 16;
    settings.startBitrate = 100;
    settings.maxFramerate = 30;
    encoder_.InitEncode(&settings, 1, 1400);
    encoder_.RegisterEncodeCompleteCallback(this);
  }
  // Encoded reads link_, index_ and key_, so they are set before the first unit is handed over.
  void Send(testbed::VideoCodingLink& link, const std::vector<Bytes>& accessUnit, uint32_t index) {
    link_ = &link;
    index_ = index;
    key_ = false;
    // Decided over the whole access unit beforehand, so that parameter sets ahead of a type 5
    // slice are also sent as part of a key frame.
    for (const Bytes& unit : accessUnit) key_ = key_ || (unit[0] & 0x1F) == 5;
    for (size_t i = 0; i < accessUnit.size(); ++i) {
      encoder_.SendNalUnit(accessUnit[i].data(), static_cast<uint32_t>(accessUnit[i].size()),
                           i + 1 == accessUnit.size());
    }
  }
  // Payloads of one access unit share the timestamp and picture id derived from index_; the marker
  // follows the packer's lastUnit. The send result goes back to the encoder.
  int32_t Encoded(EncodedImage& image, const CodecSpecificInfo* info,
                  const RTPFragmentationHeader* fragmentation) override {
    RTPVideoHeader header{};
    header.codec = kRTPVideoH264;
    header.codecHeader.H264.InitRTPVideoHeaderH264();
    header.codecHeader.H264.marker = info->codecSpecific.H264.lastUnit;
    header.codecHeader.H264.pictureId = static_cast<int16_t>(index_ & 0x7FFF);
    return link_->SendPayload(key_ ? kVideoFrameKey : kVideoFrameDelta, index_ * 3000,
                              image.buffer, image.length, *fragmentation, &header);
  }

 private:
  H264Encoder encoder_;
  testbed::VideoCodingLink* link_ = nullptr;
  uint32_t index_ = 0;
  bool key_ = false;
};

// Encodes ffmpeg's generated test pattern. Only the path is returned; the callers notice a failed
// encoding by the number of frames they read.
std::string FfmpegEncode(const InteropFolder& folder, const std::string& name,
                         const std::string& size, int frames, const std::string& codecArgs) {
  const std::string path = folder.File(name);
  InteropRun("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + size +
             ":rate=30 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p " + codecArgs +
             " " + path);
  return path;
}

TEST(VideoCodecInterop, FfmpegVp8ThroughTheModule) {
  InteropFolder folder;
  const std::string path =
      FfmpegEncode(folder, "ffmpeg.ivf", "320x240", 30, "-c:v libvpx -b:v 400k -f ivf");
  const std::vector<Bytes> frames = IvfFrames(InteropRead(path));
  // Stops the test here on a short file, since the callback below indexes this vector once for
  // each of the 30 captures.
  ASSERT_EQ(30u, frames.size());
  testbed::VideoLinkConfig config;
  config.codec = kVideoCodecVP8;
  config.width = 320;
  config.height = 240;
  config.frames = 30;
  // Takes the place of camera and encoder: the link calls it once per capture, counting from 0.
  // The frames are held by reference and have to outlive Run.
  config.externalFrames = [&frames](testbed::VideoCodingLink& link, uint32_t index) {
    SendIvfFrame(link, frames[index], index);
  };
  testbed::VideoCodingLink link(config);
  link.Renderer().keepBytes = true;
  link.Run();
  ASSERT_EQ(30u, link.Rendered().size());
  EXPECT_EQ(FfmpegDecode(folder, path), Concatenated(link.Rendered()));
}

TEST(VideoCodecInterop, FfmpegH264ThroughTheModule) {
  struct Case {
    const char* name;
    bool sliced;  // slices within 1200 bytes; else whole-picture units, FU-A on the wire
    bool sizeSwitch;
  };
  for (const Case& c : {Case{"sliced, 320x240 then 640x480", true, true},
                        Case{"whole units", false, false}}) {
    InteropFolder folder;
    // Baseline without B-frames keeps decoding order equal to display order, so access unit i is
    // picture i. The low -crf value makes units large enough to be fragmented, which is checked
    // below.
    const std::string x264 = std::string("-c:v libx264 -profile:v baseline -bf 0 ") +
                             (c.sliced ? "-x264-params slice-max-size=1200 " : "-crf 12 ") +
                             "-f h264";
    std::vector<std::string> parts = {FfmpegEncode(folder, "a.264", "320x240", 15, x264)};
    // The second stream follows the first without a break, so the picture size changes in the
    // middle of the run.
    if (c.sizeSwitch) parts.push_back(FfmpegEncode(folder, "b.264", "640x480", 15, x264));
    Bytes expected;
    std::vector<std::vector<Bytes>> accessUnits;
    bool fragmented = false;
    for (const std::string& part : parts) {
      const Bytes decoded = FfmpegDecode(folder, part);
      expected.insert(expected.end(), decoded.begin(), decoded.end());
      for (auto& unit : AccessUnits(InteropRead(part))) {
        for (const Bytes& nal : unit) fragmented = fragmented || nal.size() > 1400;
        accessUnits.push_back(std::move(unit));
      }
    }
    // One access unit per encoded frame, 30 with the size switch and 15 without; otherwise the
    // indexes used below would not match the pictures.
    ASSERT_EQ(parts.size() * 15, accessUnits.size()) << c.name;
    // Makes sure each case exercises its own path: no unit above 1400 bytes when sliced, at least
    // one when not.
    EXPECT_EQ(!c.sliced, fragmented) << c.name;

    InteropH264Packer packer;
    testbed::VideoLinkConfig config;
    config.codec = kVideoCodecH264;
    config.width = 320;
    config.height = 240;
    config.frames = static_cast<uint32_t>(accessUnits.size());
    config.externalFrames = [&](testbed::VideoCodingLink& link, uint32_t index) {
      packer.Send(link, accessUnits[index], index);
    };
    testbed::VideoCodingLink link(config);
    link.Renderer().keepBytes = true;
    link.Run();
    ASSERT_EQ(accessUnits.size(), link.Rendered().size()) << c.name;
    // The right count could still hide a swapped or repeated picture, so each one's index is
    // checked too.
    for (size_t i = 0; i < link.Rendered().size(); ++i) {
      EXPECT_EQ(static_cast<int>(i), link.Rendered()[i].frame) << c.name;
    }
    EXPECT_EQ(expected, Concatenated(link.Rendered())) << c.name;
  }
}

}  // namespace
}  // namespace tessaromedia
