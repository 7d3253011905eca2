/*
 * Stores each registered element in the array slot whose index is its id, so lookups by id are
 * direct while lookups by type scan upwards through GetId. Deregister, Next and the offset query
 * start from that scan and so act on the lowest id of a type. The lengths and the First/Next walk
 * take ascending id as the order of elements in the block.
 */
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"

#include <cassert>

namespace tessaromedia {

namespace {
constexpr uint8_t kTransmissionTimeOffsetLength = 4;  // one header byte, three data bytes
constexpr uint16_t kExtensionBlockHeaderLength = 4;   // the 0xBEDE profile and the length word
}  // namespace

HeaderExtension::HeaderExtension(RTPExtensionType extensionType)
    : type(extensionType),
      length(extensionType == kRtpExtensionTransmissionTimeOffset ? kTransmissionTimeOffsetLength
                                                                  : 0) {}

void RtpHeaderExtensionMap::Erase() {
  for (auto& entry : extensionMap_) entry.reset();
}

int32_t RtpHeaderExtensionMap::Register(RTPExtensionType type, uint8_t id) {
  // The range is tested before the slot is indexed: the array has 15 slots, so an id of 15 would
  // lie outside it.
  if (id < kMinId || id > kMaxId || extensionMap_[id]) return -1;
  extensionMap_[id].emplace(type);
  return 0;
}

int32_t RtpHeaderExtensionMap::Deregister(RTPExtensionType type) {
  uint8_t id = 0;
  if (GetId(type, &id) != 0) return -1;
  extensionMap_[id].reset();
  return 0;
}

int32_t RtpHeaderExtensionMap::GetType(uint8_t id, RTPExtensionType* type) const {
  assert(type && "type");
  // Id 0 passes this range test but finds nothing, because Register refuses it and slot 0 stays
  // empty.
  if (id > kMaxId || !extensionMap_[id]) return -1;
  *type = extensionMap_[id]->type;
  return 0;
}

int32_t RtpHeaderExtensionMap::GetId(RTPExtensionType type, uint8_t* id) const {
  assert(id && "id");
  for (uint8_t entryId = kMinId; entryId <= kMaxId; ++entryId) {
    if (extensionMap_[entryId] && extensionMap_[entryId]->type == type) {
      *id = entryId;
      return 0;
    }
  }
  return -1;
}

uint16_t RtpHeaderExtensionMap::GetTotalLengthInBytes() const {
  uint16_t length = 0;
  for (const auto& entry : extensionMap_) {
    if (entry) length += entry->length;
  }
  return length == 0 ? 0 : static_cast<uint16_t>(length + kExtensionBlockHeaderLength);
}

int32_t RtpHeaderExtensionMap::GetLengthUntilBlockStartInBytes(RTPExtensionType type) const {
  uint8_t id = 0;
  if (GetId(type, &id) != 0) return -1;
  // Counting starts after the 4-byte block header. With the audio level on id 1 and the offset on
  // id 2 the result is 4 + 0 = 4.
  int32_t length = kExtensionBlockHeaderLength;
  for (uint8_t lower = kMinId; lower < id; ++lower) {
    if (extensionMap_[lower]) length += extensionMap_[lower]->length;
  }
  return length;
}

int32_t RtpHeaderExtensionMap::Size() const {
  int32_t size = 0;
  for (const auto& entry : extensionMap_) size += entry ? 1 : 0;
  return size;
}

RTPExtensionType RtpHeaderExtensionMap::First() const { return TypeFrom(kMinId); }

RTPExtensionType RtpHeaderExtensionMap::Next(RTPExtensionType type) const {
  uint8_t id = 0;
  if (GetId(type, &id) != 0) return kRtpExtensionNone;
  // From id 14 the search starts at 15, past kMaxId, and gives kRtpExtensionNone.
  return TypeFrom(id + 1);
}

RTPExtensionType RtpHeaderExtensionMap::TypeFrom(int id) const {
  for (; id <= kMaxId; ++id) {
    if (extensionMap_[id]) return extensionMap_[id]->type;
  }
  return kRtpExtensionNone;
}

void RtpHeaderExtensionMap::GetCopy(RtpHeaderExtensionMap* map) const {
  assert(map && "map");
  for (uint8_t id = kMinId; id <= kMaxId; ++id) {
    if (extensionMap_[id]) map->Register(extensionMap_[id]->type, id);
  }
}

}  // namespace tessaromedia
