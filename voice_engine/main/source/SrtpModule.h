#pragma once

#include <cstdint>

#include "module/interface/module.h"
#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {

// A channel's SRTP protection over libsrtp: a module, the encryption interface and the packet
// protection in one object.
class SrtpModule : public Module, public VoEEncryption, public Encryption {
 public:
  // A new object for the channel's module id; null when it cannot be made.
  static SrtpModule* CreateSrtpModule(int32_t id);
  // Deletes the object; null is ignored.
  static void DestroySrtpModule(SrtpModule* module);

  ~SrtpModule() override = default;
};

}  // namespace tessaromedia
