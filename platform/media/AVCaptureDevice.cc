/*
 * Models a back and a front camera whose behaviour is set by the program or a test, together with
 * the process-wide permission to use them. The present cameras sit in one registry with its own
 * lock, while each device guards its settings with lock_. Lookups hand out shared pointers from
 * the registry, and the ForTest setters reach a device through it, so they affect only the cameras
 * registered at that moment.
 */
#include "platform/media/AVCaptureDevice.h"

#include <atomic>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AVCaptureConnection.h"

namespace platform {

namespace {

std::atomic<AVCaptureDevice::AuthorizationStatus> g_status{AVCaptureDevice::kAuthorized};
// Consulted only while the status is kNotDetermined.
std::atomic<bool> g_answer{true};
std::atomic<int> g_statusAsks{0};
std::atomic<int> g_accessRequests{0};

// One bit for each mode, so a camera's supported modes fit in a single mask. The shift needs a
// valid mode, which callers check first.
constexpr unsigned bit(AVCaptureFlashMode mode) { return 1u << static_cast<unsigned>(mode); }
constexpr unsigned kAllFlashModes =
    bit(AVCaptureFlashModeOff) | bit(AVCaptureFlashModeOn) | bit(AVCaptureFlashModeAuto);

struct Cameras {
  std::mutex lock;
  std::shared_ptr<AVCaptureDevice> back;   // Guarded by lock; null when taken away.
  std::shared_ptr<AVCaptureDevice> front;  // Guarded by lock; null when taken away.

  std::shared_ptr<AVCaptureDevice>& at(AVCaptureDevicePosition position) {
    // Any position other than front selects the back camera.
    return position == AVCaptureDevicePositionFront ? front : back;
  }
};

Cameras& cameras() {
  static Cameras* instance = [] {
    // Never deleted, so the registry can still be used while other static objects are being
    // destroyed at exit.
    auto* made = new Cameras;
    made->back = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionBack);
    made->front = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionFront);
    return made;
  }();
  return *instance;
}

// Runs `change` on the camera at `position` when it is present.
void withDevice(AVCaptureDevicePosition position,
                const std::function<void(AVCaptureDevice&)>& change) {
  // The pointer is copied under the registry lock and `change` runs after its release. The device
  // thus outlives a removal meanwhile, and its own lock is not taken inside the registry's. When
  // the camera is absent the change is dropped without notice.
  std::shared_ptr<AVCaptureDevice> device;
  {
    Cameras& all = cameras();
    std::lock_guard<std::mutex> hold(all.lock);
    device = all.at(position);
  }
  if (device) change(*device);
}

}  // namespace

// The front camera starts with Off as its only flash mode, the back camera with all three and Auto
// selected.
AVCaptureDevice::AVCaptureDevice(AVCaptureDevicePosition position)
    : position_(position),
      uniqueID_(position == AVCaptureDevicePositionFront ? "camera-front" : "camera-back"),
      localizedName_(position == AVCaptureDevicePositionFront ? "Front Camera" : "Back Camera"),
      supportedFlashModes_(position == AVCaptureDevicePositionFront ? bit(AVCaptureFlashModeOff)
                                                                    : kAllFlashModes),
      flashMode_(position == AVCaptureDevicePositionFront ? AVCaptureFlashModeOff
                                                          : AVCaptureFlashModeAuto) {}

AVCaptureDevice::AuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType() {
  ++g_statusAsks;
  return g_status.load();
}

void AVCaptureDevice::requestAccessForMediaType(std::function<void(bool granted)> handler) {
  ++g_accessRequests;
  AuthorizationStatus status = g_status.load();
  // Only an undecided status takes the prepared answer, and it then sticks: after kDenied, a later
  // request is refused even if the answer has become true.
  if (status == kNotDetermined) {
    status = g_answer.load() ? kAuthorized : kDenied;
    g_status.store(status);
  }
  if (!handler) return;
  const bool granted = status == kAuthorized;
  // The status is already settled when the request returns; only the handler waits for the
  // background queue.
  DispatchQueue::global().async([handler = std::move(handler), granted] { handler(granted); });
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devices() {
  Cameras& all = cameras();
  std::lock_guard<std::mutex> hold(all.lock);
  std::vector<std::shared_ptr<AVCaptureDevice>> present;
  // Back before front: defaultDeviceWithMediaType takes the first entry.
  if (all.back) present.push_back(all.back);
  if (all.front) present.push_back(all.front);
  return present;
}

bool AVCaptureDevice::hasFlash() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Off does not count as a flash, so a mask holding only that bit gives false.
  return (supportedFlashModes_ & ~bit(AVCaptureFlashModeOff)) != 0;
}

bool AVCaptureDevice::isFlashModeSupported(AVCaptureFlashMode mode) const {
  std::lock_guard<std::mutex> hold(lock_);
  // The range is tested before the shift in bit, which would be undefined for a negative or too
  // large mode.
  return mode >= AVCaptureFlashModeOff && mode <= AVCaptureFlashModeAuto &&
         (supportedFlashModes_ & bit(mode)) != 0;
}

AVCaptureFlashMode AVCaptureDevice::flashMode() const {
  std::lock_guard<std::mutex> hold(lock_);
  return flashMode_;
}

void AVCaptureDevice::setFlashMode(AVCaptureFlashMode mode) {
  std::lock_guard<std::mutex> hold(lock_);
  // Without a preceding lockForConfiguration the call changes nothing, and neither does an unknown
  // or unsupported mode. The caller gets no error and can read flashMode back to find out.
  if (!locked_ || mode < AVCaptureFlashModeOff || mode > AVCaptureFlashModeAuto) return;
  if ((supportedFlashModes_ & bit(mode)) == 0) return;
  flashMode_ = mode;
}

bool AVCaptureDevice::lockForConfiguration(std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (lockRefused_) {
    if (error) *error = "the camera is in use by another client";
    return false;
  }
  // A plain flag, not a count or an owner: locking twice succeeds, and a single unlock ends both.
  // The mutex itself is held only during the call.
  locked_ = true;
  return true;
}

void AVCaptureDevice::unlockForConfiguration() {
  std::lock_guard<std::mutex> hold(lock_);
  locked_ = false;
}

std::string AVCaptureDevice::frameFile() const {
  std::lock_guard<std::mutex> hold(lock_);
  return frameFile_;
}

std::vector<uint32_t> AVCaptureDevice::patternColours() const {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An empty list means no override, so setting one brings back the pattern of the camera's
    // position.
    if (!patternColours_.empty()) return patternColours_;
  }
  return namedPatternColours(position_ == AVCaptureDevicePositionFront ? "front" : "back")
      .value_or(std::vector<uint32_t>{});
}

std::optional<std::vector<uint32_t>> AVCaptureDevice::namedPatternColours(std::string_view name) {
  struct Named {
    std::string_view name;
    std::vector<uint32_t> colours;
  };
  static const Named kPatterns[] = {
      {"back", {0xFF30A0E0, 0xFF40C070, 0xFFE0D040, 0xFFE06040}},
      {"front", {0xFFE0A030, 0xFFD05050, 0xFF9050C0, 0xFF5070D0}},
      {"green", {0xFF20A050, 0xFF60C030, 0xFF30D0A0, 0xFF108040}},
      {"violet", {0xFF7030C0, 0xFFA040E0, 0xFF5020A0, 0xFFC060D0}},
      // Shades of one colour: a part of the picture (a tile showing its top) looks like all of it.
      {"blue", {0xFF2058C8, 0xFF3068D8, 0xFF1850B8, 0xFF4070E0}},
      {"amber", {0xFFD09020, 0xFFE0A030, 0xFFC08018, 0xFFE8A840}},
  };
  for (const Named& pattern : kPatterns) {
    // Names must match exactly, including case; the colours are returned as a copy.
    if (pattern.name == name) return pattern.colours;
  }
  return std::nullopt;
}

void AVCaptureDevice::setPatternColoursForTest(AVCaptureDevicePosition position,
                                               std::vector<uint32_t> colours) {
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    device.patternColours_ = colours;
  });
}

bool AVCaptureDevice::opensInput() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !inputFails_;
}

bool AVCaptureDevice::addableToSession() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !sessionRefuses_;
}

void AVCaptureDevice::setAuthorizationStatus(AuthorizationStatus status) { g_status.store(status); }

// Leaves the current status alone; the answer takes effect at the next request made while
// undetermined.
void AVCaptureDevice::setAccessAnswer(bool granted) { g_answer.store(granted); }

int AVCaptureDevice::statusAsks() { return g_statusAsks.load(); }

int AVCaptureDevice::accessRequests() { return g_accessRequests.load(); }

void AVCaptureDevice::setDevicePresentForTest(AVCaptureDevicePosition position, bool present) {
  Cameras& all = cameras();
  std::lock_guard<std::mutex> hold(all.lock);
  // A camera already present keeps its settings. One taken away and brought back is a new device
  // with defaults, and holders of the old pointer keep a device that the ForTest setters no longer
  // reach.
  std::shared_ptr<AVCaptureDevice>& slot = all.at(position);
  if (!present) {
    slot.reset();
  } else if (!slot) {
    slot = std::make_shared<AVCaptureDevice>(position);
  }
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devicesWithMediaType(
    const std::string& mediaType) {
  // mediaType is a std::string, so this compares the text and not the pointers.
  if (mediaType != AVMediaTypeVideo) return {};
  return devices();
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDeviceWithMediaType(
    const std::string& mediaType) {
  const auto cameras = devicesWithMediaType(mediaType);
  // The back camera when present, otherwise the front one, and null when both are gone or the
  // media type is not video.
  return cameras.empty() ? nullptr : cameras.front();
}

std::string AVCaptureDevice::videoFile() const {
  std::lock_guard<std::mutex> hold(lock_);
  return videoFile_;
}

void AVCaptureDevice::setVideoFileForTest(AVCaptureDevicePosition position,
                                          const std::string& path) {
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    device.videoFile_ = path;
  });
}

void AVCaptureDevice::setFrameFileForTest(AVCaptureDevicePosition position,
                                          const std::string& path) {
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    device.frameFile_ = path;
  });
}

void AVCaptureDevice::setInputFailsForTest(AVCaptureDevicePosition position, bool fails) {
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    device.inputFails_ = fails;
  });
}

void AVCaptureDevice::setSessionRefusesForTest(AVCaptureDevicePosition position, bool refuses) {
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    device.sessionRefuses_ = refuses;
  });
}

void AVCaptureDevice::setLockRefusedForTest(AVCaptureDevicePosition position, bool refused) {
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    device.lockRefused_ = refused;
  });
}

void AVCaptureDevice::setFlashModeSupportedForTest(AVCaptureDevicePosition position,
                                                   AVCaptureFlashMode mode, bool supported) {
  // Changes only the mask, not the selected mode. Adding On to the front camera, for example,
  // makes its hasFlash true.
  withDevice(position, [&](AVCaptureDevice& device) {
    std::lock_guard<std::mutex> hold(device.lock_);
    if (supported) {
      device.supportedFlashModes_ |= bit(mode);
    } else {
      device.supportedFlashModes_ &= ~bit(mode);
    }
  });
}

void AVCaptureDevice::resetForTest() {
  g_status.store(kAuthorized);
  g_answer.store(true);
  g_statusAsks.store(0);
  g_accessRequests.store(0);
  Cameras& all = cameras();
  std::lock_guard<std::mutex> hold(all.lock);
  // Fresh devices drop every override at once: files, colours, failures and flash modes. Pointers
  // fetched before the reset still refer to the old devices, so they must be fetched again.
  all.back = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionBack);
  all.front = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionFront);
}

}  // namespace platform
