#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessaromedia {

enum RTPExtensionType : int32_t {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAudioLevel = 2,
};

// One registered element: its type and its byte length in the extension block, header byte
// included (4 for the transmission time offset; 0 for the audio level, whose bytes the audio
// sender writes itself).
struct HeaderExtension {
  explicit HeaderExtension(RTPExtensionType extensionType);

  RTPExtensionType type;
  uint8_t length;
};

// The one-byte header-extension elements in use and their ids (1 to 14). Not locked: the sender
// and the receiver each hold their own lock around it.
class RtpHeaderExtensionMap {
 public:
  static constexpr uint8_t kMinId = 1;
  static constexpr uint8_t kMaxId = 14;

  RtpHeaderExtensionMap() = default;

  void Erase();
  // -1 for an id outside 1..14 or one already present (which stays); else 0.
  int32_t Register(RTPExtensionType type, uint8_t id);
  // -1 when the type is not registered.
  int32_t Deregister(RTPExtensionType type);
  // The type under `id`, 0; -1 (type untouched) when the id is absent.
  int32_t GetType(uint8_t id, RTPExtensionType* type) const;
  // The lowest id of the type, 0; -1 when none.
  int32_t GetId(RTPExtensionType type, uint8_t* id) const;
  // The block's size: the elements' lengths plus its 4-byte header; 0 without sized elements.
  uint16_t GetTotalLengthInBytes() const;
  // The byte offset of the type's element from the block start; -1 when not registered.
  int32_t GetLengthUntilBlockStartInBytes(RTPExtensionType type) const;
  int32_t Size() const;
  // The type under the lowest id; kRtpExtensionNone when empty.
  RTPExtensionType First() const;
  // The type under the next higher id; kRtpExtensionNone after the last or for an absent type.
  RTPExtensionType Next(RTPExtensionType type) const;
  // Registers every entry on `map`, skipping ids it refuses.
  void GetCopy(RtpHeaderExtensionMap* map) const;

 private:
  // The type under the lowest id from `id` on; kRtpExtensionNone when none.
  RTPExtensionType TypeFrom(int id) const;

  // Indexed by id, so that the parser's lookup per element costs one load.
  std::array<std::optional<HeaderExtension>, kMaxId + 1> extensionMap_;
};

}  // namespace tessaromedia
