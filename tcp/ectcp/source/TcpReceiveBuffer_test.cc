/*
 * Checks how a receive buffer splits a byte stream into length-prefixed frames and zero-byte
 * heartbeat answers. The helpers build frames with the buffer's own head writer and feed them
 * through prepareRead, commit and split_frames, in that order, as a socket reader would, while a
 * recording sink keeps what the split reports. The cases cover short and long heads, incomplete
 * input, heads that must be refused, a mixed stream cut at every position, growth and shrinking of
 * the buffer, and a sink that stops the split.
 */
#include "tcp/ectcp/source/TcpReceiveBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Records what a split finds as "hb1", "hb2" or "frame:<size>:<first byte>".
class RecordingSink : public FrameSink {
 public:
  void onHeartbeatAnswer(int bytes) override { events.push_back("hb" + std::to_string(bytes)); }
  bool onFrame(const uint8_t* frame, int length) override {
    frames.emplace_back(frame, frame + length);
    events.push_back("frame:" + std::to_string(length));
    // A negative limit lets the split run on. With a limit of 1, the first frame makes the
    // comparison 1 < 1, so false is returned and the split must stop.
    return framesBeforeStop < 0 || static_cast<int>(frames.size()) < framesBeforeStop;
  }

  std::vector<std::string> events;
  std::vector<Bytes> frames;
  int framesBeforeStop = -1;
};

Bytes frameOf(size_t bodySize, uint8_t fill = 'x') {
  // The length of the head depends on the body, so room for the longest is given first and then
  // cut to what the writer returns: one byte for a body of 127, two for 128.
  Bytes frame(kMaxLengthHeadSize);
  frame.resize(static_cast<size_t>(WriteLengthHead(static_cast<uint32_t>(bodySize), frame.data())));
  frame.insert(frame.end(), bodySize, fill);
  return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feeds `bytes` as one read (in as many pieces as the free space needs) and splits after each.
SplitResult feed(TcpReceiveBuffer& buffer, const Bytes& bytes, FrameSink& sink) {
  SplitResult last;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::span<uint8_t> room = buffer.prepareRead();
    EXPECT_FALSE(room.empty());
    const size_t count = std::min(room.size(), bytes.size() - at);
    std::memcpy(room.data(), bytes.data() + at, count);
    buffer.commit(count);
    at += count;
    last = buffer.split_frames(sink);
    // Bytes after a refused head are not fed, so the caller sees the buffer as the failed split
    // left it.
    if (last.badHead) break;
  }
  return last;
}

TEST(TcpReceiveBuffer, SplitsFramesAndHeartbeatAnswers) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> events;
    size_t leftOver;
  };
  // Event sizes include the head: 0x05 with "hello" is frame:6. leftOver counts bytes kept because
  // a later read may still complete them.
  const Case cases[] = {
      {"lone zero", {0x00}, {"hb1"}, 0},
      {"two zeros", {0x00, 0x00}, {"hb2"}, 0},
      {"frame then zero", {0x05, 'h', 'e', 'l', 'l', 'o', 0x00}, {"frame:6", "hb1"}, 0},
      {"body incomplete", {0x03, 'a', 'b'}, {}, 3},
      {"head incomplete", {0x80}, {}, 1},
      {"300-byte body under a two-byte head", frameOf(300), {"frame:302"}, 0},
      {"zero head of two bytes goes a byte at a time", {0x80, 0x00}, {"hb1", "hb1"}, 0},
      {"nine high-bit bytes may still end", Bytes(9, 0xFF), {}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TcpReceiveBuffer buffer;
    RecordingSink sink;
    const SplitResult result = feed(buffer, c.bytes, sink);
    EXPECT_FALSE(result.badHead);
    EXPECT_EQ(sink.events, c.events);
    EXPECT_EQ(buffer.buflen(), c.leftOver);
  }
  // 300 is 2 * 128 + 44. The low seven bits (0x2C) go first with the high bit set to say that more
  // follows, giving 0xAC, and then 2.
  EXPECT_EQ(frameOf(300)[0], 0xAC);
  EXPECT_EQ(frameOf(300)[1], 0x02);
}

TEST(TcpReceiveBuffer, BadHeadsDropEverythingHeld) {
  struct Case {
    const char* what;
    Bytes head;
  };
  // 0x81 0x80 0x40 decodes to 1 + 0 + 64 * 16384 = 1048577, one more than 1 MiB. In the second
  // case 8 << 28 is 2147483648, one more than an int32 can hold.
  const Case cases[] = {
      {"1048577", {0x81, 0x80, 0x40}},
      {"2147483648 (negative as int32)", {0x80, 0x80, 0x80, 0x80, 0x08}},
      {"ten high-bit bytes", Bytes(10, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TcpReceiveBuffer buffer;
    RecordingSink sink;
    const SplitResult result = feed(buffer, concat({frameOf(3), c.head, Bytes(20, 'z')}), sink);
    EXPECT_TRUE(result.badHead);
    EXPECT_EQ(sink.events, std::vector<std::string>{"frame:4"}) << "frames before it still count";
    EXPECT_EQ(buffer.buflen(), 0u);
  }
}

TEST(TcpReceiveBuffer, DeliversEveryFrameWholeAndInOrderWhateverTheReads) {
  const Bytes stream = concat({frameOf(1, 'a'), frameOf(127, 'b'), Bytes{0x00}, frameOf(128, 'c'),
                               frameOf(300, 'd'), frameOf(5000, 'e')});
  // Bodies of 1 and 127 take a one-byte head, the others two bytes. The lone zero between them is
  // a heartbeat answer and adds no frame.
  const std::vector<size_t> expectedSizes = {2, 128, 130, 302, 5002};
  auto check = [&](const std::vector<size_t>& cuts) {
    TcpReceiveBuffer buffer;
    RecordingSink sink;
    size_t from = 0;
    for (size_t cut : cuts) {
      feed(buffer, Bytes(stream.begin() + from, stream.begin() + cut), sink);
      from = cut;
    }
    feed(buffer, Bytes(stream.begin() + from, stream.end()), sink);
    ASSERT_EQ(sink.frames.size(), expectedSizes.size());
    for (size_t i = 0; i < expectedSizes.size(); ++i) {
      EXPECT_EQ(sink.frames[i].size(), expectedSizes[i]);
      EXPECT_EQ(sink.frames[i].back(), static_cast<uint8_t>('a' + i));
    }
    EXPECT_EQ(buffer.buflen(), 0u);
  };
  // One cut at each position puts the break inside every head and body in turn; the run after it
  // delivers the stream a single byte at a time.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    check({cut});
  }
  std::vector<size_t> everyByte;
  for (size_t cut = 1; cut < stream.size(); ++cut) everyByte.push_back(cut);
  check(everyByte);
}

TEST(TcpReceiveBuffer, GrowsStraightToALargeFrameAndShrinksWhenEmptied) {
  const Bytes frame = frameOf(static_cast<size_t>(kMaxFrameBody), 'm');
  TcpReceiveBuffer buffer;
  RecordingSink sink;
  std::set<size_t> capacities;
  for (size_t at = 0; at < frame.size();) {
    const std::span<uint8_t> room = buffer.prepareRead();
    capacities.insert(buffer.capacity());
    // Reads are capped at 64 KiB so that the large frame arrives in many pieces and a capacity
    // that grew step by step would show up in the set.
    const size_t count = std::min<size_t>({room.size(), frame.size() - at, 65536});
    std::memcpy(room.data(), frame.data() + at, count);
    buffer.commit(count);
    at += count;
    ASSERT_FALSE(buffer.split_frames(sink).badHead);
  }
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(sink.frames[0], frame);
  EXPECT_EQ(capacities, (std::set<size_t>{kInitialReceiveBufferSize, frame.size()}));

  // The buffer is empty now, and asking for room again must bring it back to its initial size.
  buffer.prepareRead();
  EXPECT_EQ(buffer.capacity(), kInitialReceiveBufferSize);
}

TEST(TcpReceiveBuffer, StopsWhenTheSinkSaysTheConnectionWentAway) {
  TcpReceiveBuffer buffer;
  RecordingSink sink;
  sink.framesBeforeStop = 1;
  feed(buffer, concat({frameOf(2), frameOf(3)}), sink);
  EXPECT_EQ(sink.events, std::vector<std::string>{"frame:3"});
}

}  // namespace
