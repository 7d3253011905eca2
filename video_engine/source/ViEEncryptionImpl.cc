/*
 * Puts a caller's cipher on one video channel and takes it off again. Both operations take the
 * same path: they build a trace id from the instance and the channel, look the channel up through
 * a scoped channel manager object, and forward the call to it. A failure returns -1 and leaves its
 * reason as the last error in the shared data: one code for an unknown channel, another for a
 * refusal by the channel itself.
 */
#include "video_engine/source/ViEEncryptionImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

ViEEncryptionImpl::ViEEncryptionImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViEEncryptionImpl::Release()", "ViEEncryptionImpl release too many times",
                   "ViEEncryptionImpl reference count: %d"},
                  /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViEEncryptionImpl::ViEEncryptionImpl() Ctor");
}

ViEEncryptionImpl::~ViEEncryptionImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViEEncryptionImpl::~ViEEncryptionImpl() Dtor");
}

int ViEEncryptionImpl::RegisterExternalEncryption(int video_channel, Encryption& encryption) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "RegisterExternalEncryption(video_channel=%d)",
             video_channel);
  // The scope object lives until the function returns, so the channel pointer is used only within
  // its lifetime and must not be kept beyond it.
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: No channel %d", "RegisterExternalEncryption",
               video_channel);
    shared_data_->SetLastError(kViEEncryptionInvalidChannelId);
    return -1;
  }
  // A channel that already has a cipher refuses another, so changing ciphers takes a
  // deregistration first.
  if (channel->RegisterExternalEncryption(&encryption) != 0) {
    shared_data_->SetLastError(kViEEncryptionUnknownError);
    return -1;
  }
  // Success leaves the last error untouched, so it means something only after a -1.
  return 0;
}

int ViEEncryptionImpl::DeregisterExternalEncryption(int video_channel) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "DeregisterExternalEncryption(video_channel=%d)",
             video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: No channel %d",
               "DeregisterExternalEncryption", video_channel);
    shared_data_->SetLastError(kViEEncryptionInvalidChannelId);
    return -1;
  }
  // Fails when the channel has no cipher.
  if (channel->DeRegisterExternalEncryption() != 0) {
    shared_data_->SetLastError(kViEEncryptionUnknownError);
    return -1;
  }
  return 0;
}

}  // namespace tessaromedia
