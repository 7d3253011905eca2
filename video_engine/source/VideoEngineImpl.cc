/*
 * Creates and destroys video engines and hands out their sub-interfaces. An engine is one object
 * made of parts, and GetInterface returns one of them after raising that part's own reference
 * count. Delete reads those counts and refuses while one is above zero, so callers must release
 * what they took before they delete the engine. A count of live engines is kept alongside and also
 * serves as the id in the trace lines.
 */
#include "video_engine/source/VideoEngineImpl.h"

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
// Engines are created and deleted on one thread, so the count needs no lock.
int g_vie_active_instance_counter = 0;

// The downcast relies on engines coming from Create, which builds nothing but VideoEngineImpl. It
// also adjusts the address, since VideoEngine is not the first base, so a reinterpreting cast
// would not do.
VideoEngineImpl* AsImpl(VideoEngine* video_engine) {
  return static_cast<VideoEngineImpl*>(video_engine);
}

// A part is counted once more for each holder.
template <class Part, class Interface>
Interface* TakeInterface(VideoEngine* video_engine) {
  if (video_engine == nullptr) return nullptr;
  // Converting to the part first selects whose count goes up.
  Part* part = AsImpl(video_engine);
  (*part)++;
  return part;
}

struct HeldInterface {
  const char* text;
  int count;
};
}  // namespace

VideoEngine* VideoEngine::Create() {
  ++g_vie_active_instance_counter;
  return new VideoEngineImpl();
}

bool VideoEngine::Delete(VideoEngine*& vie) {
  if (vie == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, g_vie_active_instance_counter,
               "VideoEngine::Delete - No argument");
    return false;
  }
  Trace::Add(kLevelApiCall, kModuleVideo, g_vie_active_instance_counter,
             "VideoEngine::Delete(vie = 0x%p)", static_cast<void*>(vie));
  VideoEngineImpl* vie_impl = AsImpl(vie);
  // All counts are read before anything is destroyed. The first one above zero is the one
  // reported: with two codec holders and one render holder, the trace says "ViECodec ref count: 2"
  // and the render part is not mentioned.
  const HeldInterface held[] = {
      {"ViEBase ref count: %d", static_cast<ViEBaseImpl*>(vie_impl)->GetCount()},
      {"ViECapture ref count: %d", static_cast<ViECaptureImpl*>(vie_impl)->GetCount()},
      {"ViECodec ref count: %d", static_cast<ViECodecImpl*>(vie_impl)->GetCount()},
      {"ViEEncryption ref count: %d", static_cast<ViEEncryptionImpl*>(vie_impl)->GetCount()},
      {"ViEFile ref count: %d", static_cast<ViEFileImpl*>(vie_impl)->GetCount()},
      {"ViEImageProcess ref count: %d", static_cast<ViEImageProcessImpl*>(vie_impl)->GetCount()},
      {"ViENetwork ref count: %d", static_cast<ViENetworkImpl*>(vie_impl)->GetCount()},
      {"ViERender ref count: %d", static_cast<ViERenderImpl*>(vie_impl)->GetCount()},
      {"ViERTP_RTCP ref count: %d", static_cast<ViERTP_RTCPImpl*>(vie_impl)->GetCount()},
  };
  for (const HeldInterface& part : held) {
    if (part.count > 0) {
      Trace::Add(kLevelError, kModuleVideo, g_vie_active_instance_counter, part.text, part.count);
      return false;
    }
  }
  // Deleted through the implementation type because the destructor of VideoEngine is protected.
  delete vie_impl;
  // The parameter is a reference, so this clears the caller's own variable, and a repeated Delete
  // ends in the null branch above.
  vie = nullptr;
  --g_vie_active_instance_counter;
  Trace::Add(kLevelInfo, kModuleVideo, g_vie_active_instance_counter,
             "%s: instance deleted. Remaining instances: %d", "Delete",
             g_vie_active_instance_counter);
  return true;
}

// Null for a null engine. Otherwise the caller owes one Release for each call, or Delete keeps
// returning false.
ViEBase* ViEBase::GetInterface(VideoEngine* video_engine) {
  return TakeInterface<ViEBaseImpl, ViEBase>(video_engine);
}

ViECapture* ViECapture::GetInterface(VideoEngine* video_engine) {
  return TakeInterface<ViECaptureImpl, ViECapture>(video_engine);
}

ViECodec* ViECodec::GetInterface(VideoEngine* video_engine) {
  return TakeInterface<ViECodecImpl, ViECodec>(video_engine);
}

ViENetwork* ViENetwork::GetInterface(VideoEngine* video_engine) {
  return TakeInterface<ViENetworkImpl, ViENetwork>(video_engine);
}

ViERender* ViERender::GetInterface(VideoEngine* video_engine) {
  return TakeInterface<ViERenderImpl, ViERender>(video_engine);
}

ViERTP_RTCP* ViERTP_RTCP::GetInterface(VideoEngine* video_engine) {
  return TakeInterface<ViERTP_RTCPImpl, ViERTP_RTCP>(video_engine);
}

}  // namespace tessaromedia
