#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

// Framing of the engine's TCP link: each frame is a base-128 varint length head (least
// significant seven bits first, at most 10 bytes) followed by that many body bytes, at most
// 1 MiB. A zero byte where a head is expected is an empty frame: a heartbeat answer.

inline constexpr int kMaxLengthHeadSize = 10;
inline constexpr int32_t kMaxFrameBody = 1048576;
inline constexpr size_t kMaxFrameSize = kMaxLengthHeadSize + kMaxFrameBody;
inline constexpr size_t kInitialReceiveBufferSize = 4196;

struct LengthHead {
  enum class Status {
    kComplete,
    kIncomplete,  // the bytes end inside the head: wait for more
    kOverlong,    // ten bytes all carry the high bit: no head can end here
  };
  Status status = Status::kIncomplete;
  int32_t length = 0;  // the decoded number's low 32 bits, taken as signed
  int size = 0;        // bytes of the head
};

// Decodes the length head at the start of `bytes`.
LengthHead read_length_head(const uint8_t* bytes, size_t available);

// Writes the varint head for a body of `length` bytes; returns its size (1 to 5).
int WriteLengthHead(uint32_t length, uint8_t* out);

// What split_frames finds, in stream order.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // An empty frame (heartbeat answer); `bytes` consumed: 1, or 2 for a lone "00 00" read.
  virtual void onHeartbeatAnswer(int bytes) = 0;
  // Called for each decoded head before its frame is taken.
  virtual void onLengthHead(size_t held, size_t remaining, int32_t length, int headSize) {
    (void)held, (void)remaining, (void)length, (void)headSize;
  }
  // A complete frame, head included; valid only during the call. Returning false stops the
  // split (the connection went away meanwhile).
  virtual bool onFrame(const uint8_t* frame, int length) = 0;
};

struct SplitResult {
  size_t consumed = 0;
  // A head over the body limit, negative, or overlong: everything held was dropped and the
  // connection must go.
  bool badHead = false;
  int32_t badLength = 0;
};

// The receive buffer of one socket entry: what has been read and not yet consumed, always at the
// front. It grows geometrically (straight to the frame's size once its head is known), never
// beyond one maximal frame, and shrinks back to its initial size whenever it is emptied.
// One thread at a time (the transport's receive thread).
class TcpReceiveBuffer {
 public:
  TcpReceiveBuffer() = default;
  TcpReceiveBuffer(const TcpReceiveBuffer&) = delete;
  TcpReceiveBuffer& operator=(const TcpReceiveBuffer&) = delete;

  // The free space to read into, after creating, growing or shrinking the buffer as needed;
  // empty when memory is exhausted.
  std::span<uint8_t> prepareRead();
  // Records `count` bytes read into the space prepareRead gave.
  void commit(size_t count);
  // Takes every complete frame and heartbeat answer held, in order, and moves the rest to the
  // front.
  SplitResult split_frames(FrameSink& sink);

  void clear() { buflen_ = 0; }  // keeps the memory for the next connection
  void release();

  size_t buflen() const { return buflen_; }
  size_t capacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  bool resize(size_t capacity);
  size_t grownCapacity() const;
  SplitResult takeFrames(FrameSink& sink);

  std::unique_ptr<uint8_t, Free> data_;
  size_t capacity_ = 0;
  size_t buflen_ = 0;
};
