/*
 * Makes a camera's pictures on a thread of its own, one for each frame due on the clock, and hands
 * them to the video output. Each picture comes from a film file or the generated pattern, is
 * turned as the connection asks, converted to NV12 and stamped with its due time. A process-wide
 * registry holds the cameras, so that a test can wait until they have caught up or ask when the
 * next frame falls due. The registry's lock is taken before a camera's lock_; code holding lock_
 * must not call NotifyRegistry.
 */
#include "platform/media/VirtualCamera.h"

#include <libyuv/convert_from.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <pthread.h>

#include <algorithm>

#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureVideoDataOutput.h"
#include "platform/media/I420Size.h"
#include "platform/media/VideoPattern.h"
#include "platform/media/Y4MReader.h"

namespace platform::media {

namespace {

// The running cameras, for the test barrier.
struct Registry {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<VirtualCamera*> cameras;  // Guarded by lock.
};

Registry& registry() {
  static Registry* const instance = new Registry();  // used until the process ends
  return *instance;
}

// The longest any camera made a picture behind its due time since the last take.
std::atomic<int64_t> g_longestLateUs{0};

// The state waiters look at changes outside this lock. Taking it before notifying keeps a wake-up
// from falling between a waiter's check and its wait, where it would be lost.
void NotifyRegistry() {
  Registry& all = registry();
  std::lock_guard<std::mutex> hold(all.lock);
  all.changed.notify_all();
}

// Degrees clockwise that bring a picture upright for the orientation. The numbers equal libyuv's
// RotationMode values, which is why MakePicture can cast them.
int TurnOf(AVCaptureVideoOrientation orientation) {
  switch (orientation) {
    case AVCaptureVideoOrientationPortrait:
      return 90;
    case AVCaptureVideoOrientationPortraitUpsideDown:
      return 270;
    case AVCaptureVideoOrientationLandscapeLeft:
      return 180;
    case AVCaptureVideoOrientationLandscapeRight:
      break;
  }
  return 0;
}

// Three planes packed one after another without row padding. At 3 x 3, Y takes bytes 0 to 8, U
// starts at 9 and V at 13. The pointers hold until `bytes` is resized or replaced.
struct I420 {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  uint8_t* y() { return bytes.data(); }
  uint8_t* u() { return y() + static_cast<size_t>(width) * height; }
  uint8_t* v() { return u() + I420ChromaSize(width, height); }
  int chromaWidth() const { return static_cast<int>(I420ChromaSide(width)); }
};

I420 Blank(int width, int height) {
  I420 picture{width, height, {}};
  picture.bytes.resize(I420Size(width, height));
  return picture;
}

}  // namespace

void CameraDeliveries::Done() {
  ++done;
  NotifyRegistry();
}

// The thread starts last, when the film, nextDue_ and the registry entry are in place; that is why
// nextDue_ can be set here without lock_. A file that does not open as a film leaves film_ null,
// and the pattern is shown.
VirtualCamera::VirtualCamera(AVCaptureVideoDataOutput& output, uint64_t generation,
                             const std::shared_ptr<AVCaptureDevice>& device, int width, int height)
    : output_(output),
      generation_(generation),
      width_(width),
      height_(height),
      barColours_(device->patternColours()),
      start_(Clock::current().now()) {
  waiter_.start();
  const std::string file = device->videoFile();
  if (!file.empty()) film_ = Y4MReader::OpenFile(file);
  // Known before the thread runs: a test steps the clock to it.
  nextDue_ = start_ + output_.frameDuration();
  {
    Registry& all = registry();
    std::lock_guard<std::mutex> hold(all.lock);
    all.cameras.push_back(this);
  }
  thread_ = std::thread([this] { Run(); });
}

// The waiter is stopped first, or the join could wait for a frame that never falls due. The join
// comes before the registry's lock is taken, because the thread takes that lock itself in
// NotifyRegistry. The last notify wakes a barrier that was waiting for this camera alone.
VirtualCamera::~VirtualCamera() {
  waiter_.stop();
  thread_.join();
  Registry& all = registry();
  std::lock_guard<std::mutex> hold(all.lock);
  all.cameras.erase(std::remove(all.cameras.begin(), all.cameras.end(), this), all.cameras.end());
  all.changed.notify_all();
}

void VirtualCamera::Run() {
  pthread_setname_np(pthread_self(), "VirtualCamera");
  Clock::TimePoint due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    due = nextDue_;
  }
  for (uint64_t number = 0;; ++number) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      nextDue_ = due;
    }
    if (!WaitUntil(due)) return;
    // Like a camera, skip the pictures of a jump of the clock rather than race through them.
    Clock::Duration duration = output_.frameDuration();
    const Clock::TimePoint now = Clock::current().now();
    // Measured against the first missed due time, before the skipping below moves `due` on.
    const int64_t lateUs = std::chrono::duration_cast<std::chrono::microseconds>(now - due).count();
    int64_t longest = g_longestLateUs.load();
    // A failed exchange loads the current value into `longest`, so the loop ends as soon as
    // another camera has stored a lateness at least as great.
    while (lateUs > longest && !g_longestLateUs.compare_exchange_weak(longest, lateUs)) {
    }
    // Leaves `due` at the latest picture already due. With 40 ms frames, due at 40 and the clock
    // at 130, it steps to 80 and 120 and stops, as 160 is still ahead; `number` grows by 2. The
    // duration must be above zero for the loop to end.
    while (due + duration <= now) {
      due += duration;
      ++number;
    }
    CMSampleBufferRef picture = MakePicture(number, due);
    // Counted before the hand-over, so that a delivery finished at once cannot put `done` ahead of
    // `queued`.
    ++deliveries_->queued;
    output_.deliver(picture, generation_, deliveries_);
    // Steps from the due time, not from now, so that a late picture does not delay those after it.
    due += output_.frameDuration();
  }
}

bool VirtualCamera::WaitUntil(Clock::TimePoint due) {
  Clock::TimePoint now;
  // lock_ is released before NotifyRegistry: waitForDeliveries holds the registry's lock while it
  // takes lock_, and the opposite order here could deadlock.
  return waiter_.waitUntil(due, now, /*stopWhenClockReplaced=*/true, [this](Clock::TimePoint seen) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      seen_ = seen;
    }
    NotifyRegistry();
  });
}

CMSampleBufferRef VirtualCamera::MakePicture(uint64_t number, Clock::TimePoint due) {
  I420 picture = Blank(width_, height_);
  // The film moves on one picture per picture made, whatever `number` is, so a jump of the clock
  // skips none of its frames. When no frame can be read the pattern takes over.
  if (film_ && film_->ReadFrame(filmFrame_)) {
    I420 frame = Blank(film_->width(), film_->height());
    frame.bytes = filmFrame_;
    libyuv::I420Scale(frame.y(), frame.width, frame.u(), frame.chromaWidth(), frame.v(),
                      frame.chromaWidth(), frame.width, frame.height, picture.y(), width_,
                      picture.u(), picture.chromaWidth(), picture.v(), picture.chromaWidth(),
                      width_, height_, libyuv::kFilterBox);
  } else {
    picture.bytes = VideoPatternFrame(width_, height_, barColours_, static_cast<uint32_t>(number));
  }

  std::shared_ptr<AVCaptureConnection> connection =
      output_.connectionWithMediaType(AVMediaTypeVideo);
  const int turn = connection ? TurnOf(connection->videoOrientation()) : 0;
  const bool sideways = turn == 90 || turn == 270;
  // A quarter turn swaps the sides: 640 x 480 turned by 90 becomes 480 x 640.
  I420 turned = Blank(sideways ? height_ : width_, sideways ? width_ : height_);
  libyuv::I420Rotate(picture.y(), width_, picture.u(), picture.chromaWidth(), picture.v(),
                     picture.chromaWidth(), turned.y(), turned.width, turned.u(),
                     turned.chromaWidth(), turned.v(), turned.chromaWidth(), width_, height_,
                     static_cast<libyuv::RotationMode>(turn));

  auto pixels = std::make_shared<CVPixelBuffer>(turned.width, turned.height);
  uint8_t* luma = pixels->bytes.data() + pixels->planes[0].offset;
  uint8_t* chroma = pixels->bytes.data() + pixels->planes[1].offset;
  libyuv::I420ToNV12(turned.y(), turned.width, turned.u(), turned.chromaWidth(), turned.v(),
                     turned.chromaWidth(), luma, static_cast<int>(pixels->planes[0].bytesPerRow),
                     chroma, static_cast<int>(pixels->planes[1].bytesPerRow), turned.width,
                     turned.height);
  auto sample = std::make_shared<CMSampleBuffer>();
  sample->width = turned.width;
  sample->height = turned.height;
  sample->imageBuffer = std::move(pixels);
  // The stamp is the due time, not the moment of making, cut to whole milliseconds: 66.7 ms
  // becomes 66/1000.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch());
  sample->presentationTimeStamp = CMTimeMake(ms.count(), 1000);
  return sample;
}

// Equal counts alone are not enough: after an advance the thread may not have woken yet. So it
// must also have seen the present time and have its next picture still ahead. An empty seen_ means
// it has not waited yet.
bool VirtualCamera::caughtUp() const {
  if (deliveries_->done.load() != deliveries_->queued.load()) return false;
  // The clock's lock is taken before lock_ by an advance (clockAdvanced): read it first.
  const Clock::TimePoint now = Clock::current().now();
  std::lock_guard<std::mutex> hold(lock_);
  return seen_ && *seen_ >= now && nextDue_ > *seen_;
}

// The limit runs in real time, whatever clock the cameras follow. Holding the registry's lock
// during the check keeps each camera alive, since its destructor needs that lock to leave. With no
// cameras this returns true at once, and a timeout still gets one last check.
bool VirtualCamera::waitForDeliveries(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Registry& all = registry();
  std::unique_lock<std::mutex> hold(all.lock);
  for (;;) {
    const bool done = std::all_of(all.cameras.begin(), all.cameras.end(),
                                  [](const VirtualCamera* camera) { return camera->caughtUp(); });
    if (done) return true;
    if (all.changed.wait_until(hold, deadline) == std::cv_status::timeout) {
      return std::all_of(all.cameras.begin(), all.cameras.end(),
                         [](const VirtualCamera* camera) { return camera->caughtUp(); });
    }
  }
}

// The earliest due time of the registered cameras, or nothing when there are none.
std::optional<Clock::TimePoint> VirtualCamera::nextFrameTime() {
  Registry& all = registry();
  std::lock_guard<std::mutex> hold(all.lock);
  std::optional<Clock::TimePoint> next;
  for (const VirtualCamera* camera : all.cameras) {
    std::lock_guard<std::mutex> holdCamera(camera->lock_);
    if (!next || camera->nextDue_ < *next) next = camera->nextDue_;
  }
  return next;
}

std::chrono::microseconds VirtualCamera::takeLongestLate() {
  // Read and reset in one step, so that a lateness stored by a camera thread meanwhile is not
  // lost.
  return std::chrono::microseconds(g_longestLateUs.exchange(0));
}

}  // namespace platform::media
