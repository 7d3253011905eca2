/*
 * Builds the engine object and keeps its lifetime by reference count. The handle from Create and
 * every interface pointer from a GetInterface point into one and the same object, so they all
 * share its single count. Whichever Release brings that count to 0, through the handle or through
 * an interface, destroys all of them together.
 */
#include "voice_engine/main/source/VoiceEngineImpl.h"

#include <new>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// The count starts at 0, so a constructed engine has no owner until Create calls AddRef.
VoiceEngineImpl::VoiceEngineImpl()
    : VoEAudioProcessingImpl(this),
      VoECallReportImpl(this),
      VoECodecImpl(this),
      VoEDtmfImpl(this),
      VoEEncryptionImpl(this),
      VoEExternalMediaImpl(this),
      VoEFileImpl(this),
      VoEHardwareImpl(this),
      VoEJitterEqStatsImpl(this),
      VoENetworkImpl(this),
      VoERTP_RTCPImpl(this),
      VoEVideoSyncImpl(this),
      VoEVolumeControlImpl(this),
      TessaroVoEBaseImpl(this),
      _ref_count(0) {}

VoiceEngineImpl::~VoiceEngineImpl() = default;

void VoiceEngineImpl::AddRef() { ++_ref_count; }

int VoiceEngineImpl::Release() {
  // The result of the decrement is kept in a local: after `delete this` the member is gone, yet
  // the count must still be returned.
  const int32_t newCount = --_ref_count;
  if (newCount == 0) {
    Trace::Add(kLevelApiCall, kModuleVoice, -1, "VoiceEngineImpl self deleting (voiceEngine=0x%p)",
               static_cast<void*>(this));
    delete this;
  }
  return newCount;
}

VoiceEngine* VoiceEngine::Create() {
  VoiceEngineImpl* engine = new (std::nothrow) VoiceEngineImpl();
  if (engine == nullptr) return nullptr;
  engine->AddRef();
  return engine;
}

bool VoiceEngine::Delete(VoiceEngine*& voiceEngine) {
  if (voiceEngine == nullptr) return false;
  // VoiceEngine has no virtual functions, so the downcast is unchecked and relies on the handle
  // having come from Create.
  VoiceEngineImpl* engine = static_cast<VoiceEngineImpl*>(voiceEngine);
  const int remaining = engine->Release();
  // With one interface still held the count goes from 2 to 1: a warning is logged, yet the call
  // succeeds.
  if (remaining != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, -1,
               "VoiceEngine::Delete did not release the very last reference.  %d references "
               "remain.",
               remaining);
  }
  voiceEngine = nullptr;
  return true;
}

namespace {

// The engine behind `voiceEngine` with one more reference, or null.
VoiceEngineImpl* AddReference(VoiceEngine* voiceEngine) {
  if (voiceEngine == nullptr) return nullptr;
  VoiceEngineImpl* engine = static_cast<VoiceEngineImpl*>(voiceEngine);
  engine->AddRef();
  return engine;
}

}  // namespace

// The conversion to the base class picks the matching part of the engine; null stays null.
VoEBase* VoEBase::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoEAudioProcessing* VoEAudioProcessing::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoECodec* VoECodec::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoEDtmf* VoEDtmf::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoEFile* VoEFile::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoEHardware* VoEHardware::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoENetwork* VoENetwork::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoERTP_RTCP* VoERTP_RTCP::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoEVideoSync* VoEVideoSync::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* voiceEngine) { return AddReference(voiceEngine); }

}  // namespace tessaromedia
