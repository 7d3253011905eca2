#pragma once

#include "video_engine/source/ViEEncryption.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViEEncryption part of the engine object.
class ViEEncryptionImpl : public ViEPartImpl<ViEEncryption> {
 public:
  explicit ViEEncryptionImpl(ViESharedData* shared_data);
  ~ViEEncryptionImpl() override;

  // ViEEncryption
  int RegisterExternalEncryption(int video_channel, Encryption& encryption) override;
  int DeregisterExternalEncryption(int video_channel) override;
};

}  // namespace tessaromedia
