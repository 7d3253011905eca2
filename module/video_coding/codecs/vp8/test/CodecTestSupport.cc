/*
 * Copies what an encoder or decoder hands to its callback into vectors, so that a test can look at
 * the results after the call has returned. The callbacks append in call order and return 0.
 * H264AnnexBFrame joins recorded payloads back into one byte stream, and CodecSettings builds the
 * settings a test starts a codec with.
 */
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"

#include <cstring>

#include "module/interface/RTPFragmentationHeader.h"

namespace testbed {

int32_t RecordingEncodedCallback::Encoded(
    tessaromedia::EncodedImage& image, const tessaromedia::CodecSpecificInfo* info,
    const tessaromedia::RTPFragmentationHeader* fragmentation) {
  RecordedPayload payload;
  payload.bytes.assign(image.buffer, image.buffer + image.length);
  payload.frameType = image.frameType;
  payload.timeStamp = image.timeStamp;
  payload.width = image.encodedWidth;
  payload.height = image.encodedHeight;
  payload.completeFrame = image.completeFrame;
  if (info != nullptr) {
    payload.hasInfo = true;
    payload.info = *info;
  }
  if (fragmentation != nullptr) {
    for (int i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
      payload.fragmentLengths.push_back(fragmentation->fragmentationLength[i]);
    }
  }
  payloads.push_back(std::move(payload));
  return 0;
}

std::vector<uint8_t> H264AnnexBFrame(std::span<const RecordedPayload> payloads) {
  std::vector<uint8_t> frame;
  std::vector<uint8_t> unit;
  // Fragments are joined in the order given, so the payloads have to be in sending order.
  for (const RecordedPayload& payload : payloads) {
    if (payload.bytes.empty()) continue;
    if ((payload.bytes[0] & 0x1F) == 28) {  // FU-A: rebuild the unit
      if (payload.bytes.size() < 2) continue;
      // The start bit opens a new unit, whose NAL header is put together from the top three bits
      // of the first byte and the type in the second: 0x7C and 0x85 give 0x60 | 0x05 = 0x65.
      if (payload.bytes[1] & 0x80) {
        unit.assign(1, static_cast<uint8_t>((payload.bytes[0] & 0xE0) | (payload.bytes[1] & 0x1F)));
      }
      unit.insert(unit.end(), payload.bytes.begin() + 2, payload.bytes.end());
      // Until the end bit is seen the bytes stay in `unit` and nothing is written to the frame.
      if ((payload.bytes[1] & 0x40) == 0) continue;
    } else {
      unit = payload.bytes;
    }
    frame.insert(frame.end(), {0, 0, 0, 1});
    frame.insert(frame.end(), unit.begin(), unit.end());
  }
  return frame;
}

int32_t RecordingDecodedCallback::Decoded(tessaromedia::RawImage& image) {
  RecordedPicture picture;
  picture.bytes.assign(image.buffer, image.buffer + image.length);
  picture.width = image.width;
  picture.height = image.height;
  picture.timeStamp = image.timeStamp;
  picture.bufferSize = image.size;
  pictures.push_back(std::move(picture));
  return 0;
}

int32_t RecordingDecodedCallback::ReceivedDecodedReferenceFrame(uint64_t pictureId) {
  referenceIds.push_back(pictureId);
  return 0;
}

int32_t RecordingDecodedCallback::ReceivedDecodedFrame(uint64_t pictureId) {
  decodedIds.push_back(pictureId);
  return 0;
}

tessaromedia::VideoCodec CodecSettings(tessaromedia::VideoCodecType type, uint16_t width,
                                       uint16_t height, uint32_t startBitrate,
                                       uint8_t maxFramerate) {
  tessaromedia::VideoCodec codec{};
  codec.codecType = type;
  // A type other than VP8 gets the H264 name and payload type 96, the same pairs
  // VCMCodecDataBase::Codec lists.
  std::strcpy(codec.plName, type == tessaromedia::kVideoCodecVP8 ? "VP8" : "H264");
  codec.plType = type == tessaromedia::kVideoCodecVP8 ? 120 : 96;
  codec.width = width;
  codec.height = height;
  codec.startBitrate = startBitrate;
  codec.minBitrate = 30;
  codec.maxFramerate = maxFramerate;
  if (type == tessaromedia::kVideoCodecVP8) {
    codec.codecSpecific.VP8.resilience = 1;
    codec.codecSpecific.VP8.numberOfTemporalLayers = 1;
  }
  return codec;
}

}  // namespace testbed
