/*
 * Tests the frame provider base through a small derived provider and a consumer that logs each
 * call it gets. The consumer also damages the frames it sees, which shows whether it was handed
 * the provider's frame or a copy. The tests cover delivery, delay changes, the choice of format
 * and the provider's end. The provider keeps bare pointers, so each test either deregisters its
 * consumers or lets them outlive the provider.
 */
#include "video_engine/source/ViEFrameProviderBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/VideoFrame.h"
#include "video_engine/source/ViEFrameCallback.h"

namespace tessaromedia {
namespace {

class FrameProviderUnderTest : public ViEFrameProviderBase {
 public:
  FrameProviderUnderTest() : ViEFrameProviderBase(4097, 1) {}
  // Counts the calls, so a test can tell accepted list changes from refused ones.
  int FrameCallbackChanged() override {
    ++changes;
    return 0;
  }
  using ViEFrameProviderBase::DeliverFrame;
  using ViEFrameProviderBase::GetBestFormat;
  using ViEFrameProviderBase::SetFrameDelay;
  int changes = 0;
};

// Records what it is given, and writes 0xEE over the first byte of every frame it sees.
class FrameProviderConsumer : public ViEFrameCallback {
 public:
  FrameProviderConsumer(std::vector<FrameProviderConsumer*>* order, int width = 0, int height = 0,
                        int rate = 0)
      : order_(order), width_(width), height_(height), rate_(rate) {}
  void DeliverFrame(int, VideoFrame& video_frame, int, const uint32_t*) override {
    if (order_ != nullptr) order_->push_back(this);
    // Kept to compare addresses only: with several consumers it points to the spare frame, whose
    // content is overwritten by the next copy.
    frames.push_back(&video_frame);
    // Must be read before the overwrite below, or it would log 0xEE for every frame.
    first_bytes.push_back(video_frame.Buffer()[0]);
    video_frame.Buffer()[0] = 0xEE;
  }
  void DelayChanged(int, int frame_delay) override { delays.push_back(frame_delay); }
  int GetPreferedFrameSettings(int& width, int& height, int& frame_rate) override {
    // A width of 0, the default, stands for a consumer without a preference.
    if (width_ == 0) return -1;
    width = width_;
    height = height_;
    frame_rate = rate_;
    return 0;
  }
  void ProviderDestroyed(int id) override { destroyed_by.push_back(id); }

  std::vector<VideoFrame*> frames;
  std::vector<uint8_t> first_bytes;
  std::vector<int> delays;
  std::vector<int> destroyed_by;

 private:
  std::vector<FrameProviderConsumer*>* order_;
  int width_;
  int height_;
  int rate_;
};

// A 2x2 I420 picture takes 4 + 1 + 1 = 6 bytes. The first byte is 1, so it differs from the
// consumer's 0xEE.
void FillFrameProviderFrame(VideoFrame& frame) {
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  frame.CopyFrame(sizeof(bytes), bytes);
  frame.SetWidth(2);
  frame.SetHeight(2);
}

TEST(ViEFrameProviderBase, OneConsumerGetsTheFrameItselfSeveralGetCopies) {
  FrameProviderUnderTest provider;
  VideoFrame frame;
  FillFrameProviderFrame(frame);
  provider.DeliverFrame(frame);  // no consumer: nothing happens

  std::vector<FrameProviderConsumer*> order;
  FrameProviderConsumer first(&order);
  ASSERT_EQ(provider.RegisterFrameCallback(0, &first), 0);
  provider.DeliverFrame(frame);
  ASSERT_EQ(first.frames.size(), 1u);
  EXPECT_EQ(first.frames[0], &frame);
  EXPECT_EQ(frame.Buffer()[0], 0xEE);  // the consumer's change reaches the provider's frame

  // The first delivery left 0xEE in the frame; refilling it makes the first byte 1 again for the
  // copy checks.
  FillFrameProviderFrame(frame);
  FrameProviderConsumer second(&order);
  ASSERT_EQ(provider.RegisterFrameCallback(0, &second), 0);
  EXPECT_EQ(provider.RegisterFrameCallback(0, &second), -1);
  // Forgets the single delivery above, so that the two entries expected next come from one frame.
  order.clear();
  provider.DeliverFrame(frame);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], &first);
  EXPECT_EQ(order[1], &second);
  EXPECT_NE(first.frames.back(), &frame);
  EXPECT_EQ(second.first_bytes.back(), 1);  // not the first consumer's 0xEE
  EXPECT_EQ(frame.Buffer()[0], 1);

  ASSERT_EQ(provider.DeregisterFrameCallback(&first), 0);
  EXPECT_EQ(provider.DeregisterFrameCallback(&first), -1);
  provider.DeliverFrame(frame);
  // With one consumer left, delivery goes back to passing the frame itself.
  EXPECT_EQ(second.frames.back(), &frame);
  // The refused second registration and the refused second removal must not count.
  EXPECT_EQ(provider.changes, 3);  // two registrations and one removal
  // `second` is declared after the provider and so destroyed before it; left registered, it would
  // be a dangling pointer in the provider's destructor.
  provider.DeregisterFrameCallback(&second);
}

TEST(ViEFrameProviderBase, NewConsumerLearnsTheCurrentDelay) {
  FrameProviderUnderTest provider;
  // Set while nobody is registered, so the 40 can reach the consumer only through its
  // registration.
  provider.SetFrameDelay(40);
  FrameProviderConsumer consumer(nullptr);
  provider.RegisterFrameCallback(0, &consumer);
  ASSERT_EQ(consumer.delays.size(), 1u);
  EXPECT_EQ(consumer.delays[0], 40);
  provider.SetFrameDelay(60);
  EXPECT_EQ(consumer.delays.back(), 60);
  provider.DeregisterFrameCallback(&consumer);
}

TEST(ViEFrameProviderBase, BestFormatTakesEachLargestValue) {
  FrameProviderUnderTest provider;
  // Starting at -1 shows that the outputs are written even when no consumer is registered.
  int width = -1, height = -1, rate = -1;
  EXPECT_EQ(provider.GetBestFormat(width, height, rate), 0);
  // None of the three can be negative, as each maximum starts at 0, so a sum of 0 means that all
  // are 0.
  EXPECT_EQ(width + height + rate, 0);
  FrameProviderConsumer vga(nullptr, 640, 480, 15);
  FrameProviderConsumer cif(nullptr, 352, 288, 30);
  FrameProviderConsumer none(nullptr);
  provider.RegisterFrameCallback(0, &vga);
  provider.RegisterFrameCallback(0, &cif);
  provider.RegisterFrameCallback(0, &none);
  provider.GetBestFormat(width, height, rate);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // The rate comes from the smaller format, while width and height come from the larger; `none`
  // changes nothing.
  EXPECT_EQ(rate, 30);
  for (FrameProviderConsumer* consumer : {&vga, &cif, &none}) {
    provider.DeregisterFrameCallback(consumer);
  }
}

TEST(ViEFrameProviderBase, DestroyedProviderTellsItsRemainingConsumers) {
  FrameProviderConsumer first(nullptr);
  FrameProviderConsumer second(nullptr);
  {
    // The inner scope ends the provider while both consumers are alive and registered; each must
    // be told exactly once, with the provider's id.
    FrameProviderUnderTest provider;
    provider.RegisterFrameCallback(0, &first);
    provider.RegisterFrameCallback(0, &second);
  }
  EXPECT_EQ(first.destroyed_by, std::vector<int>{4097});
  EXPECT_EQ(second.destroyed_by, std::vector<int>{4097});
}

}  // namespace
}  // namespace tessaromedia
