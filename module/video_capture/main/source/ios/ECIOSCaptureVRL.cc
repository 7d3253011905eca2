/*
 * Runs a camera session behind a view and turns its pictures into I420 frames for one owner.
 * Opening a camera puts the input and output into the session; sizing then picks a preset, sets
 * the connection's orientation and reallocates the shared picture; starting attaches the delegate
 * and a fresh queue. Pictures that pass the checks are converted into that shared picture and
 * handed on under both locks. Where both are needed, objectLock_ is taken before mutex. Opening
 * comes before sizing and rating, because the connection they adjust exists only once the session
 * has input and output.
 */
#include "module/video_capture/main/source/ios/ECIOSCaptureVRL.h"

#include <charconv>

#include "module/interface/VideoFrameI420.h"
#include "module/video_capture/main/source/VideoCaptureModule.h"
#include "module/video_capture/main/source/ios/ECAVCaptureVideoPreviewLayerEx.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/uikit/UIDevice.h"

namespace tessaromedia {

namespace {

using platform::AVCaptureSession;

constexpr unsigned kResizesWithParent =
    UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;  // 18
constexpr int kQuarterVgaPixels = 76800;                                 // 320 x 240
constexpr int kVgaPixels = 307200;                                       // 640 x 480
constexpr int kMaxFrameRate = 12;  // what the camera is held to from system 5.0 on
constexpr int kFrameDurationSystemMajor = 5;

// The device orientation in degrees for the four ways of holding the phone upright or sideways;
// -1 for flat or unknown.
int DegreesOf(UIDeviceOrientation orientation) {
  switch (orientation) {
    case UIDeviceOrientationPortrait:
      return 0;
    case UIDeviceOrientationLandscapeLeft:
      return 270;
    case UIDeviceOrientationLandscapeRight:
      return 90;
    case UIDeviceOrientationPortraitUpsideDown:
      return 180;
    default:
      return -1;
  }
}

// Takes degrees that DegreesOf produced; 0 falls to the default. The -1 for a flat phone never
// gets here, as both writers of mDeviceOrientation filter it out.
platform::AVCaptureVideoOrientation ConnectionOrientationOf(int degrees) {
  switch (degrees) {
    case 90:
      return platform::AVCaptureVideoOrientationLandscapeRight;
    case 180:
      return platform::AVCaptureVideoOrientationPortraitUpsideDown;
    case 270:
      return platform::AVCaptureVideoOrientationLandscapeLeft;
    default:
      return platform::AVCaptureVideoOrientationPortrait;
  }
}

int SystemMajor(const std::string& version) {
  int major = 0;
  // Parsing stops at the first non-digit, so 5.1.1 gives 5. Text without a leading digit leaves 0,
  // which setFpsLocked treats as a system before 5.
  std::from_chars(version.data(), version.data() + version.size(), major);
  return major;
}

// What the phone says now. Main thread, where the device lives.
struct PhoneState {
  int orientation = -1;  // degrees, -1 when flat or unknown
  int systemMajor = 0;
};

PhoneState ReadPhone() {
  auto device = UIDevice::currentDevice();
  return {DegreesOf(device->orientation()), SystemMajor(device->systemVersion)};
}

// Unlocks a pixel buffer's base address at the end of a scope.
class BaseAddressLock {
 public:
  explicit BaseAddressLock(platform::CVImageBufferRef buffer)
      : buffer_(std::move(buffer)),
        locked_(platform::CVPixelBufferLockBaseAddress(
                    buffer_, platform::kCVPixelBufferLock_ReadOnly) == platform::kCVReturnSuccess) {
  }
  ~BaseAddressLock() {
    if (locked_) {
      // CoreVideo wants the unlock to carry the same flags as the lock, and no unlock for a lock
      // that failed.
      platform::CVPixelBufferUnlockBaseAddress(buffer_, platform::kCVPixelBufferLock_ReadOnly);
    }
  }
  bool locked() const { return locked_; }

 private:
  // Declared before locked_, whose initialiser uses it: members are initialised in this order.
  platform::CVImageBufferRef buffer_;
  bool locked_;
};

}  // namespace

std::shared_ptr<ECIOSCaptureVRL> ECIOSCaptureVRL::init() {
  auto view = std::make_shared<ECIOSCaptureVRL>();
  // Cannot move into the constructor: shared_from_this works only once make_shared has returned.
  view->initIOSCapture();
  return view;
}

ECIOSCaptureVRL::ECIOSCaptureVRL() = default;

ECIOSCaptureVRL::~ECIOSCaptureVRL() {
  // Null when the view was made without init, in which case its output was never created either.
  std::shared_ptr<AVCaptureSession> captureSession = session();
  if (captureSession) {
    captureSession->beginConfiguration();
    if (input) captureSession->removeInput(input);
    captureSession->removeOutput(output);
    captureSession->commitConfiguration();
  }
  input.reset();
  output.reset();
  parentView_.reset();
  FreeCapturePicture(_pict);
  // stop clears the token, so a view that was stopped does not end the orientation notifications a
  // second time; begin and end calls must balance.
  if (orientationObserver_.isValid()) {
    platform::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
  }
}

void ECIOSCaptureVRL::initIOSCapture() {
  output = std::make_shared<platform::AVCaptureVideoDataOutput>();
  opaque = true;
  autoresizingMask = kResizesWithParent;
  // captureOutput reads plane 0 as Y and plane 1 as interleaved Cb Cr, so this format and that
  // code must change together.
  output->setVideoSettings({{platform::kCVPixelBufferPixelFormatTypeKey,
                             platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}});
  observeOrientation();
  layer_ = ECAVCaptureVideoPreviewLayerEx::init();
  layer_->setFrame(bounds());
  layer_->autoresizingMask = kResizesWithParent;
  addSubview(layer_);
}

void ECIOSCaptureVRL::observeOrientation() {
  if (orientationObserver_.isValid()) return;
  UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
  // A weak pointer, because the notification centre holds the block: a shared one would keep the
  // view alive, and its destructor would never get to remove the observer.
  std::weak_ptr<ECIOSCaptureVRL> weak =
      std::static_pointer_cast<ECIOSCaptureVRL>(shared_from_this());
  orientationObserver_ = platform::NotificationCenter::defaultCenter().addObserverForName(
      UIDeviceOrientationDidChangeNotification, nullptr, [weak](const platform::Notification&) {
        if (auto view = weak.lock()) view->deviceOrientationNotify();
      });
}

std::shared_ptr<AVCaptureSession> ECIOSCaptureVRL::session() const {
  return layer_ ? layer_->session() : nullptr;
}

int ECIOSCaptureVRL::registerOwner(VideoCaptureModule* owner) {
  std::lock_guard<std::mutex> hold(mutex);
  // A replaced owner gets no call after this returns. IncomingFrameI420 must not call back here on
  // its own thread, since captureOutput holds this non-recursive mutex around it.
  _owner = owner;
  return 0;
}

int ECIOSCaptureVRL::setCaptureDeviceById(const char* uniqueId) {
  openDevice(uniqueId);
  return 0;
}

void ECIOSCaptureVRL::openDevice(const char* uniqueId) {
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  const std::string wanted = uniqueId != nullptr ? uniqueId : "";
  std::shared_ptr<platform::AVCaptureDevice> device;
  for (const auto& camera :
       platform::AVCaptureDevice::devicesWithMediaType(platform::AVMediaTypeVideo)) {
    if (camera->uniqueID() == wanted) {
      device = camera;
      break;
    }
  }
  // An id that matches no camera falls back to the default one; with no camera at all the input is
  // null and nothing but the output is offered to the session.
  if (!device)
    device = platform::AVCaptureDevice::defaultDeviceWithMediaType(platform::AVMediaTypeVideo);
  input = device ? platform::AVCaptureDeviceInput::deviceInputWithDevice(device, nullptr) : nullptr;
  openedUniqueId_ = wanted;
  std::shared_ptr<AVCaptureSession> captureSession = session();
  captureSession->beginConfiguration();
  if (input && captureSession->canAddInput(input)) captureSession->addInput(input);
  if (captureSession->canAddOutput(output)) captureSession->addOutput(output);
  captureSession->commitConfiguration();
}

int ECIOSCaptureVRL::setCaptureHeight(int height, int width, int frameRate) {
  const PhoneState phone = ReadPhone();
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  // Set before setSize, which uses it for the connection and the swap. A flat or unknown reading
  // keeps the last orientation here, whereas deviceOrientationNotify takes it as upright.
  if (phone.orientation >= 0) mDeviceOrientation = phone.orientation;
  setSize(width, height);
  setFpsLocked(static_cast<float>(frameRate), phone.systemMajor);
  return 0;
}

void ECIOSCaptureVRL::setSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  std::shared_ptr<AVCaptureSession> captureSession = session();
  captureSession->beginConfiguration();
  // Only the product counts, so 240 x 320 and 320 x 240 choose the same case, and 64 bits keep
  // large requests from overflowing.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels == kQuarterVgaPixels) {
    captureSession->setSessionPreset(platform::AVCaptureSessionPreset640x480);
    mOutputVideoSize = {320, 240};
    mDownScalingRequired = true;
  } else if (pixels == kVgaPixels) {
    captureSession->setSessionPreset(platform::AVCaptureSessionPreset640x480);
    mOutputVideoSize = {640, 480};
    mDownScalingRequired = false;
  } else {
    captureSession->setSessionPreset(platform::AVCaptureSessionPresetMedium);
    mOutputVideoSize = {480, 360};
    mDownScalingRequired = false;
  }
  const auto connections = output->connections();
  if (!connections.empty() && connections.front()->isVideoOrientationSupported()) {
    connections.front()->setVideoOrientation(ConnectionOrientationOf(mDeviceOrientation));
  }
  // The sizes above are landscape; with the phone upright, 640 x 480 becomes 480 x 640.
  if (mDeviceOrientation == 0 || mDeviceOrientation == 180) {
    std::swap(mOutputVideoSize.width, mOutputVideoSize.height);
  }
  captureSession->commitConfiguration();
  changeSize();
}

void ECIOSCaptureVRL::changeSize() {
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  // captureOutput checks and fills _pict under the same mutex, so the buffer cannot be freed in
  // the middle of a conversion.
  std::lock_guard<std::mutex> hold(mutex);
  AllocateCapturePicture(_pict, mOutputVideoSize.width, mOutputVideoSize.height);
}

void ECIOSCaptureVRL::setFps(float frameRate) {
  const PhoneState phone = ReadPhone();
  setFpsLocked(frameRate, phone.systemMajor);
}

void ECIOSCaptureVRL::setFpsLocked(float frameRate, int systemVersionMajor) {
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  std::shared_ptr<AVCaptureSession> captureSession = session();
  captureSession->beginConfiguration();
  const int rate = static_cast<int>(frameRate);
  // Before 5.0 the rate is set on the output and is not capped; connections carry frame durations
  // from 5.0 on.
  if (systemVersionMajor < kFrameDurationSystemMajor) {
    output->setMinFrameDuration(platform::CMTimeMake(1, rate));
  } else if (const auto connections = output->connections(); !connections.empty()) {
    const platform::CMTime duration =
        platform::CMTimeMake(1, rate >= kMaxFrameRate ? kMaxFrameRate : rate);
    // Equal minimum and maximum pin the rate: a request for 30 gives 1/12 s, one for 8 gives 1/8
    // s. Without a connection nothing is set.
    connections.front()->setVideoMinFrameDuration(duration);
    connections.front()->setVideoMaxFrameDuration(duration);
  }
  captureSession->commitConfiguration();
}

int ECIOSCaptureVRL::startCapture() { return start(); }

int ECIOSCaptureVRL::stopCapture() { return stop(); }

int ECIOSCaptureVRL::start() {
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  std::shared_ptr<AVCaptureSession> captureSession = session();
  // A second start must not replace the queue and delegate of a running session.
  if (captureSession->isRunning()) return 0;
  // A stopped view took its input out and left its parent: starting again puts them back.
  if (captureSession->inputs().empty() && !openedUniqueId_.empty()) {
    openDevice(openedUniqueId_.c_str());
  }
  observeOrientation();
  if (parentView_ && superview() != parentView_) attachToParent();
  // A new queue for each start, since detachOutput moved the last one out; the delegate goes in
  // before startRunning so that the first picture finds it.
  captureQueue_ = platform::DispatchQueue::createSerial("CaptureQueue");
  output->setSampleBufferDelegate(std::static_pointer_cast<ECIOSCaptureVRL>(shared_from_this()),
                                  captureQueue_);
  captureSession->startRunning();
  return 0;
}

int ECIOSCaptureVRL::stop() {
  bool wasRunning = false;
  {
    std::lock_guard<std::recursive_mutex> object(objectLock_);
    std::shared_ptr<AVCaptureSession> captureSession = session();
    captureSession->beginConfiguration();
    for (const auto& each : captureSession->inputs()) captureSession->removeInput(each);
    captureSession->commitConfiguration();
    wasRunning = captureSession->isRunning();
    if (wasRunning) captureSession->stopRunning();
  }
  // Outside the object lock: a picture being handed over takes it.
  if (wasRunning) detachOutput();
  if (orientationObserver_.isValid()) {
    platform::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    orientationObserver_ = platform::ObserverToken();
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
  }
  // parentView_ is kept, which lets start put the view back.
  removeFromSuperview();
  return 0;
}

void ECIOSCaptureVRL::detachOutput() {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> object(objectLock_);
    output->setSampleBufferDelegate({}, nullptr);
    // Moving the queue out makes a second call find none and skip the wait.
    queue = std::move(captureQueue_);
  }
  // The queue's blocks run in order: once this one ran, a delivery that held the view has
  // ended, and the later ones find no delegate.
  if (queue) queue->sync([] {});
}

void ECIOSCaptureVRL::setParentView(const std::shared_ptr<UIView>& view) {
  if (view == parentView_) return;
  if (parentView_) {
    removeFromSuperview();
    parentView_.reset();
  }
  if (!view) return;
  parentView_ = view;
  // The parent's content mode is read here once; later changes to it do not reach the preview.
  switch (view->contentMode) {
    case UIViewContentModeScaleAspectFit:
      layer_->videoGravity = platform::AVLayerVideoGravityResizeAspect;
      break;
    case UIViewContentModeScaleAspectFill:
      layer_->videoGravity = platform::AVLayerVideoGravityResizeAspectFill;
      break;
    default:
      layer_->videoGravity = platform::AVLayerVideoGravityResize;
      break;
  }
  attachToParent();
}

void ECIOSCaptureVRL::attachToParent() {
  parentView_->insertSubview(std::static_pointer_cast<UIView>(shared_from_this()), 0);
  setFrame(parentView_->bounds());
}

std::shared_ptr<UIView> ECIOSCaptureVRL::parentView() const { return parentView_; }

void ECIOSCaptureVRL::deviceOrientationNotify() {
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  int degrees = DegreesOf(UIDevice::currentDevice()->orientation());
  if (degrees < 0) degrees = 0;
  if (degrees == mDeviceOrientation) return;
  mDeviceOrientation = degrees;
  // The size may already be swapped, which does no harm as setSize goes by the product: 360 x 480
  // is 172800 and lands in the last case again, as 480 x 360.
  setSize(mOutputVideoSize.width, mOutputVideoSize.height);
}

void ECIOSCaptureVRL::captureOutput(platform::AVCaptureVideoDataOutput& /*output*/,
                                    const platform::CMSampleBufferRef& sampleBuffer,
                                    platform::AVCaptureConnection& connection) {
  // Held to the end, so that orientation, size and scaling flag belong together for the whole
  // picture.
  std::lock_guard<std::recursive_mutex> object(objectLock_);
  platform::CVImageBufferRef image = platform::CMSampleBufferGetImageBuffer(sampleBuffer);
  // The plane addresses below are valid only while this lock lives, so it must outlast the
  // conversion.
  BaseAddressLock locked(image);
  if (!locked.locked()) return;
  const auto planeWidth = static_cast<int64_t>(platform::CVPixelBufferGetWidthOfPlane(image, 0));
  const auto planeHeight = static_cast<int64_t>(platform::CVPixelBufferGetHeightOfPlane(image, 0));
  const auto chromaWidth = static_cast<int64_t>(platform::CVPixelBufferGetWidthOfPlane(image, 1));
  const auto chromaHeight = static_cast<int64_t>(platform::CVPixelBufferGetHeightOfPlane(image, 1));
  const uint8_t* y = platform::CVPixelBufferGetBaseAddressOfPlane(image, 0);
  const uint8_t* uv = platform::CVPixelBufferGetBaseAddressOfPlane(image, 1);
  const auto yBytesPerRow =
      static_cast<int>(platform::CVPixelBufferGetBytesPerRowOfPlane(image, 0));
  const auto uvBytesPerRow =
      static_cast<int>(platform::CVPixelBufferGetBytesPerRowOfPlane(image, 1));
  if (y == nullptr || uv == nullptr) return;

  int checkRotation = 0;
  if (!connection.isVideoOrientationSupported()) {
    const bool back = input && input->device() &&
                      input->device()->position() == platform::AVCaptureDevicePositionBack;
    switch (mDeviceOrientation) {
      case 0:
        checkRotation = 90;
        break;
      case 90:
        checkRotation = back ? 180 : 0;
        break;
      case 270:
        checkRotation = back ? 0 : 180;
        break;
      default:
        checkRotation = 0;
        break;
    }
  }
  const int factor = mDownScalingRequired ? 2 : 1;
  const int64_t width = mOutputVideoSize.width;
  const int64_t height = mOutputVideoSize.height;
  const bool sideways = checkRotation == 90 || checkRotation == 270;
  const int64_t across = (sideways ? height : width) * factor;
  const int64_t down = (sideways ? width : height) * factor;
  // The camera picture must hold the part read, chroma included.
  if (across > planeWidth || down > planeHeight || (across + 1) / 2 > chromaWidth ||
      (down + 1) / 2 > chromaHeight || yBytesPerRow < across ||
      uvBytesPerRow < 2 * ((across + 1) / 2)) {
    return;
  }
  // Half a turn leaves width and height as they are, so the size test below needs no swap.
  const int outputRotation = mDeviceOrientation == 90 || mDeviceOrientation == 270 ? 180 : 0;

  std::lock_guard<std::mutex> hold(mutex);
  // Drops the picture when no size is set yet or the last allocation failed.
  if (_pict.buffer == nullptr || _pict.width != width || _pict.height != height) return;
  CopyNV12ToI420WithRotation(_pict, y, uv, outputRotation, static_cast<int>(width),
                             static_cast<int>(height), yBytesPerRow, uvBytesPerRow,
                             mDownScalingRequired);
  VideoFrameI420 frame;
  // The frame points into _pict without copying, and the next picture overwrites it: the owner
  // must finish with the samples, or copy them, within IncomingFrameI420.
  frame.y_plane = _pict.plane[0];
  frame.u_plane = _pict.plane[1];
  frame.v_plane = _pict.plane[2];
  frame.y_pitch = _pict.stride[0];
  frame.u_pitch = _pict.stride[1];
  // Both chroma planes have the same stride, so the U stride serves V too.
  frame.v_pitch = _pict.stride[1];
  frame.width = static_cast<uint16_t>(width);
  frame.height = static_cast<uint16_t>(height);
  if (_owner != nullptr) _owner->IncomingFrameI420(frame, 0);
}

}  // namespace tessaromedia
