/*
 * Collects the bytes of a TCP stream and cuts them into length-prefixed frames for a sink. A
 * reader calls prepareRead for free space, commit for what it read, then split_frames, which
 * passes on what is complete and moves the rest to the front. That rest always begins with a head,
 * which lets grownCapacity size the buffer for the frame still arriving.
 */
#include "tcp/ectcp/source/TcpReceiveBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

LengthHead read_length_head(const uint8_t* bytes, size_t available) {
  LengthHead head;
  uint64_t value = 0;
  const size_t limit = std::min<size_t>(available, kMaxLengthHeadSize);
  for (size_t i = 0; i < limit; ++i) {
    // Each byte adds seven bits, lowest first: AC 02 gives 44 + 2 * 128 = 300 with size 2. The
    // tenth byte shifts by 63, still within 64 bits.
    value |= static_cast<uint64_t>(bytes[i] & 0x7F) << (7 * i);
    if ((bytes[i] & 0x80) == 0) {
      head.status = LengthHead::Status::kComplete;
      head.length = static_cast<int32_t>(static_cast<uint32_t>(value));
      head.size = static_cast<int>(i + 1);
      return head;
    }
  }
  head.status = available >= kMaxLengthHeadSize ? LengthHead::Status::kOverlong
                                                : LengthHead::Status::kIncomplete;
  return head;
}

int WriteLengthHead(uint32_t length, uint8_t* out) {
  int size = 0;
  while (length >= 0x80) {
    // The cast keeps the low eight bits, with the high bit set to say that more follow. `out`
    // needs room for up to five bytes.
    out[size++] = static_cast<uint8_t>(length | 0x80);
    length >>= 7;
  }
  out[size++] = static_cast<uint8_t>(length);
  return size;
}

bool TcpReceiveBuffer::resize(size_t capacity) {
  void* grown = std::realloc(data_.get(), capacity);
  // A failed realloc leaves the old block valid, and data_ still owns it.
  if (!grown) return false;
  // realloc has already dealt with the old block; reset without this release would free it a
  // second time.
  data_.release();
  data_.reset(static_cast<uint8_t*>(grown));
  capacity_ = capacity;
  return true;
}

size_t TcpReceiveBuffer::grownCapacity() const {
  size_t wanted = capacity_ * 2;
  const LengthHead head = read_length_head(data_.get(), buflen_);
  if (head.status == LengthHead::Status::kComplete && head.length > 0) {
    // A 100000-byte body with its 3-byte head asks for 100003 at once instead of doubling up from
    // 4196.
    wanted = std::max(wanted, static_cast<size_t>(head.size) + static_cast<size_t>(head.length));
  }
  return std::min(wanted, kMaxFrameSize);
}

std::span<uint8_t> TcpReceiveBuffer::prepareRead() {
  if (!data_) {
    if (!resize(kInitialReceiveBufferSize)) return {};
  } else if (buflen_ == 0 && capacity_ > kInitialReceiveBufferSize) {
    // A fresh small block, not a shrinking realloc: nothing held needs copying.
    data_.reset();
    // Keeps the capacity true if the allocation below fails.
    capacity_ = 0;
    if (!resize(kInitialReceiveBufferSize)) return {};
  } else if (buflen_ == capacity_) {
    // split_frames leaves at most one incomplete, valid frame, which fits one maximal frame.
    assert(capacity_ < kMaxFrameSize);
    if (!resize(grownCapacity())) return {};
  }
  return {data_.get() + buflen_, capacity_ - buflen_};
}

void TcpReceiveBuffer::commit(size_t count) {
  assert(buflen_ + count <= capacity_);
  buflen_ += count;
}

void TcpReceiveBuffer::release() {
  data_.reset();
  capacity_ = 0;
  buflen_ = 0;
}

SplitResult TcpReceiveBuffer::split_frames(FrameSink& sink) {
  SplitResult result = takeFrames(sink);
  // The sink may clear the buffer during a call, which leaves more consumed than held; that too
  // ends empty.
  if (result.consumed >= buflen_) {
    buflen_ = 0;
  } else if (result.consumed > 0) {
    std::memmove(data_.get(), data_.get() + result.consumed, buflen_ - result.consumed);
    buflen_ -= result.consumed;
  }
  return result;
}

SplitResult TcpReceiveBuffer::takeFrames(FrameSink& sink) {
  SplitResult result;
  const uint8_t* bytes = data_.get();
  // Applies only when the zero is all that is held. The two-zero case below is reported as one
  // answer of 2 bytes, where the loop would report two.
  if (buflen_ == 1 && bytes[0] == 0) {
    sink.onHeartbeatAnswer(1);
    result.consumed = 1;
    return result;
  }
  if (buflen_ == 2 && bytes[0] == 0 && bytes[1] == 0) {
    sink.onHeartbeatAnswer(2);
    result.consumed = 2;
    return result;
  }
  size_t at = 0;
  while (at < buflen_) {
    const size_t remaining = buflen_ - at;
    const LengthHead head = read_length_head(bytes + at, remaining);
    if (head.status == LengthHead::Status::kIncomplete) break;
    if (head.status == LengthHead::Status::kComplete) {
      // Reported before the length is checked, and again on a later split if the frame was still
      // incomplete.
      sink.onLengthHead(buflen_, remaining, head.length, head.size);
    }
    if (head.status == LengthHead::Status::kOverlong || head.length < 0 ||
        head.length > kMaxFrameBody) {
      result.badHead = true;
      result.badLength = head.length;
      result.consumed = buflen_;
      return result;
    }
    const size_t frameSize = static_cast<size_t>(head.size) + static_cast<size_t>(head.length);
    if (remaining < frameSize) break;
    if (head.length == 0) {
      // Only the head's first byte goes, whatever the head's size.
      sink.onHeartbeatAnswer(1);
      at += 1;
      continue;
    }
    // Advanced before the call, so a frame the sink answers with false still counts as consumed.
    at += frameSize;
    if (!sink.onFrame(bytes + at - frameSize, static_cast<int>(frameSize))) break;
  }
  result.consumed = at;
  return result;
}
