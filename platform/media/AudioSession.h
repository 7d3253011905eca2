#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The audio session services the phone's audio device code calls, as a process-wide substitute:
// a property store with the phone's result codes. The play-and-record category is in force from
// the start. The hardware behind it is a backend of the voice-processing unit (AudioUnit.h):
// the virtual device, or an ALSA sound card. Any thread.

using OSStatus = int32_t;
using AudioSessionPropertyID = uint32_t;

// A four-character code as the platform stores it: the first character in the highest byte.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

constexpr OSStatus kAudioSessionNoError = 0;
constexpr OSStatus kAudioSessionNotInitialized = static_cast<OSStatus>(FourCharCode("!ini"));
constexpr OSStatus kAudioSessionAlreadyInitialized = static_cast<OSStatus>(FourCharCode("init"));
constexpr OSStatus kAudioSessionInitializationError = static_cast<OSStatus>(FourCharCode("ini?"));
constexpr OSStatus kAudioSessionUnsupportedPropertyError =
    static_cast<OSStatus>(FourCharCode("pty?"));
constexpr OSStatus kAudioSessionBadPropertySizeError = static_cast<OSStatus>(FourCharCode("!siz"));
constexpr OSStatus kAudioSessionNotActiveError = static_cast<OSStatus>(FourCharCode("!act"));
constexpr OSStatus kAudioServicesNoHardwareError = static_cast<OSStatus>(FourCharCode("nohw"));
constexpr OSStatus kAudioSessionNoCategorySet = static_cast<OSStatus>(FourCharCode("?cat"));
constexpr OSStatus kAudioSessionIncompatibleCategory = static_cast<OSStatus>(FourCharCode("!cat"));
constexpr OSStatus kAudioSessionUnspecifiedError = static_cast<OSStatus>(FourCharCode("what"));

constexpr AudioSessionPropertyID kAudioSessionProperty_PreferredHardwareSampleRate =
    FourCharCode("hwsr");                                                            // double
constexpr AudioSessionPropertyID kAudioSessionProperty_Mode = FourCharCode("mode");  // uint32
constexpr AudioSessionPropertyID kAudioSessionProperty_PreferredHardwareIOBufferDuration =
    FourCharCode("iobd");  // float seconds
constexpr AudioSessionPropertyID kAudioSessionProperty_OverrideCategoryMixWithOthers =
    FourCharCode("cmix");  // uint32
constexpr AudioSessionPropertyID kAudioSessionProperty_AudioCategory = FourCharCode("acat");
constexpr AudioSessionPropertyID kAudioSessionProperty_OverrideCategoryDefaultToSpeaker =
    FourCharCode("cspk");  // uint32
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareOutputLatency =
    FourCharCode("colt");  // float seconds, read only
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareInputLatency =
    FourCharCode("cilt");  // float seconds, read only
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareIOBufferDuration =
    FourCharCode("chbd");  // float seconds, read only
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareSampleRate =
    FourCharCode("chsr");  // double, read only
constexpr AudioSessionPropertyID kAudioSessionProperty_AudioInputAvailable =
    FourCharCode("aiav");  // uint32, read only

constexpr uint32_t kAudioSessionMode_VoiceChat = FourCharCode("vcct");
constexpr uint32_t kAudioSessionCategory_PlayAndRecord = FourCharCode("plar");

using AudioSessionInterruptionListener = void (*)(void* userData, uint32_t state);

OSStatus AudioSessionInitialize(void* runLoop, const void* runLoopMode,
                                AudioSessionInterruptionListener listener, void* userData);
OSStatus AudioSessionSetActive(bool active);
OSStatus AudioSessionSetProperty(AudioSessionPropertyID id, uint32_t size, const void* data);
// `size` gives the room and receives the bytes written.
OSStatus AudioSessionGetProperty(AudioSessionPropertyID id, uint32_t* size, void* data);

namespace platform::media {

// The session's hardware figures, as the unit's backends and tests set them.
struct SessionHardware {
  double sampleRate = 16000.0;    // 'chsr'
  float inputLatency = 0.0f;      // 'cilt'
  float outputLatency = 0.0f;     // 'colt'
  float ioBufferDuration = 0.0f;  // 'chbd'
  bool inputAvailable = true;     // 'aiav'
};

// What the session runs at: the preferred rate when one was set, else 16 kHz.
double sessionHardwareRate();
// The preferred I/O buffer duration in seconds ('iobd'), 0 when none was set.
float sessionPreferredIoBufferDuration();
// Whether the session is active.
bool sessionActive();
void setSessionHardwareLatencies(float inputSeconds, float outputSeconds);
void setSessionIoBufferDuration(float seconds);
void setSessionInputAvailable(bool available);

// Test controls: make a call of the session or unit services answer `result`. `call` is the
// function's name ("AudioSessionSetProperty", "AudioUnitRender", ...); `property` narrows it to
// one property (0: every call). Cleared by clearAudioFaults and resetAudioForTest.
void failAudioCall(std::string_view call, uint32_t property, OSStatus result);
void clearAudioFaults();
// The injected answer for a call, 0 when none.
OSStatus injectedAudioFault(std::string_view call, uint32_t property);
// The session as at process start (not initialised, play-and-record, no preferences, no faults).
void resetAudioForTest();

// A readable account of the last hardware failure of the session or its unit ("" when none).
std::string lastAudioError();
void setLastAudioError(std::string text);

}  // namespace platform::media
