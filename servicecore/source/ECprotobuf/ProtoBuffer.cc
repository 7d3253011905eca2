#include "servicecore/source/ECprotobuf/ProtoBuffer.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <limits>

#include "servicecore/source/ECprotobuf/ProtobufErrors.h"

namespace {

// Room after the message for its varint32 length prefix (at most 5 bytes) and a closing zero.
constexpr size_t kSpareBytes = 8;

// The decoding limit the engine's peers were built with; frames themselves stay far below it.
constexpr int kMaxDecodedBytes = 64 << 20;

}  // namespace

void ProtoBufferInit(ProtoBuffer& buffer) {
  buffer.data.reset();
  buffer.length = 0;
}

void ProtoBufferFree(ProtoBuffer& buffer) { ProtoBufferInit(buffer); }

int SerializeToProtoBuffer(ProtoBuffer* buffer, const google::protobuf::MessageLite* message) {
  if (buffer == nullptr || message == nullptr) return kErrProtoBufferNoInput;
  ProtoBufferFree(*buffer);
  // The runtime aborts debug builds on an incomplete message; the engine wants a code instead.
  if (!message->IsInitialized()) return kErrProtoBufferSerialize;
  const size_t size = message->ByteSizeLong();
  if (size > static_cast<size_t>(std::numeric_limits<int>::max()) - kSpareBytes) {
    return kErrProtoBufferSerialize;
  }
  auto block = std::make_unique<unsigned char[]>(size + kSpareBytes);  // zero-filled
  uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
      static_cast<uint32_t>(size), block.get());
  end = message->SerializeWithCachedSizesToArray(end);
  buffer->length = static_cast<int>(end - block.get());
  buffer->data = std::move(block);
  return 0;
}

int ParseFromProtoBuffer([[maybe_unused]] ProtoBuffer* buffer,
                         google::protobuf::MessageLite* message, const void* bytes, int length) {
  if (message == nullptr || bytes == nullptr || length <= 0) return kErrProtoBufferNoInput;
  google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(bytes), length);
  input.SetTotalBytesLimit(kMaxDecodedBytes);

  uint64_t size = 0;
  if (!input.ReadVarint64(&size) || size > std::numeric_limits<uint32_t>::max()) {
    return kErrProtoBufferLengthUnreadable;
  }
  // A frame cut short must not parse as the shorter message it happens to hold.
  if (size > static_cast<uint64_t>(length - input.CurrentPosition())) return kErrProtoBufferParse;

  const auto limit = input.PushLimit(static_cast<int>(size));
  if (!message->MergePartialFromCodedStream(&input) || !message->IsInitialized()) {
    return kErrProtoBufferParse;
  }
  if (!input.ConsumedEntireMessage() || input.BytesUntilLimit() != 0) {
    return kErrProtoBufferLengthNotUsedUp;
  }
  input.PopLimit(limit);
  return 0;
}
