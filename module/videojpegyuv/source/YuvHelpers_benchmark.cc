/*
 * Times I420 conversion, mirroring and halving. Each benchmark prepares its source and output
 * before the clock matters, then hands Compare two closures over the same input: one calling the
 * helper, one calling libyuv with the same sizes. Compare runs the library closure a fixed number
 * of times first, then the helper closure in the benchmark loop, and stores the ratio as a
 * counter. The benchmarks share one source picture, which none of them changes.
 */
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

#include <functional>
#include <vector>

#include "common_audio/test/BudgetCounter.h"
#include "module/videojpegyuv/source/Scaler.h"
#include "module/videojpegyuv/source/YuvHelpers.h"
#include "module/videojpegyuv/test/SyntheticI420.h"

// The picture helpers on 1280 x 720, each beside the bare conversion-library call it wraps, timed
// in the same run: vs_libyuv is the helper's time over the library's, aimed at 1.1 or less.
namespace tessaromedia {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The static is built on the first call and kept for the process, so the sines of Texture are
// computed once, and outside the timed loops because callers fetch the picture before Compare.
const test::I420Picture& Source() {
  static const test::I420Picture picture = test::Texture(kWidth, kHeight);
  return picture;
}

// A 1280 x 720 picture in the library's `fourcc`.
std::vector<uint8_t> SourceIn(uint32_t fourcc) {
  const test::I420Picture& i420 = Source();
  // Four bytes a pixel is the room ARGB needs. Smaller formats leave the tail zero: NV12 fills
  // 1,382,400 of the 3,686,400 bytes, yet callers pass the full size as the length.
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight * 4);
  // The 0 is the sample stride; libyuv then derives the row size from the width, giving rows
  // without padding.
  libyuv::ConvertFromI420(i420.Y(), kWidth, i420.U(), i420.ChromaWidth(), i420.V(),
                          i420.ChromaWidth(), bytes.data(), 0, kWidth, kHeight, fourcc);
  return bytes;
}

// Times `ours` in the benchmark's loop and `library` beside it; reports vs_libyuv.
void Compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& library) {
  constexpr int kLibraryCalls = 50;
  // The library runs before the timer is made, so its calls do not count towards the helper's
  // time.
  const double libraryPerCall = test::SecondsPerCall(kLibraryCalls, [&](int) { library(); });
  const test::BudgetTimer timer;
  for (auto _ : state) ours();
  const double oursPerCall = timer.Report(state, 1.0 / 30);
  // For example, 2.2 ms for the helper over 2.0 ms for the library reports 1.1.
  state.counters["vs_libyuv"] = oursPerCall / libraryPerCall;
}

void ToI420(benchmark::State& state, VideoType type, uint32_t fourcc, VideoRotationMode turn) {
  const std::vector<uint8_t> source = SourceIn(fourcc);
  // A quarter turn swaps the sides: 1280 x 720 comes out as 720 x 1280, and both the output
  // picture and its stride must follow.
  const bool sideways = turn == kRotate90 || turn == kRotate270;
  const int outWidth = sideways ? kHeight : kWidth;
  const int outHeight = sideways ? kWidth : kHeight;
  test::I420Picture out(outWidth, outHeight);
  Compare(
      state,
      [&] {
        // DoNotOptimize makes the result count as used, so the compiler cannot drop the call as
        // dead work.
        benchmark::DoNotOptimize(ConvertToI420(type, source.data(), 0, 0, kWidth, kHeight,
                                               source.size(), outWidth, outHeight, outWidth, turn,
                                               out.bytes.data()));
      },
      [&] {
        // The crop starts at 0, 0 and spans the whole picture. The cast passes the turn's number
        // unchanged, so VideoRotationMode must keep libyuv's values, which are degrees.
        benchmark::DoNotOptimize(libyuv::ConvertToI420(
            source.data(), source.size(), out.Y(), outWidth, out.U(), out.ChromaWidth(), out.V(),
            out.ChromaWidth(), 0, 0, kWidth, kHeight, kWidth, kHeight,
            static_cast<libyuv::RotationMode>(turn), fourcc));
      });
}

void BM_ConvertToI420_NV12(benchmark::State& state) {
  ToI420(state, kNV12, libyuv::FOURCC_NV12, kRotateNone);
}
void BM_ConvertToI420_YUY2(benchmark::State& state) {
  ToI420(state, kYUY2, libyuv::FOURCC_YUY2, kRotateNone);
}
// The type and the fourcc must name the same byte order, or the two closures would do different
// work; kRGB24 goes with 24BG here as in kConvertibleRawTypes.
void BM_ConvertToI420_RGB24_90(benchmark::State& state) {
  ToI420(state, kRGB24, libyuv::FOURCC_24BG, kRotate90);
}

void BM_ConvertFromI420_ARGB(benchmark::State& state) {
  const test::I420Picture& source = Source();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
  Compare(
      state,
      [&] {
        benchmark::DoNotOptimize(
            ConvertFromI420(source.bytes.data(), kWidth, kARGB, 0, kWidth, kHeight, out.data()));
      },
      [&] {
        benchmark::DoNotOptimize(libyuv::ConvertFromI420(
            source.Y(), kWidth, source.U(), source.ChromaWidth(), source.V(), source.ChromaWidth(),
            out.data(), 0, kWidth, kHeight, libyuv::FOURCC_ARGB));
      });
}

// The helper's mirror beside the library call it makes: I420Mirror left to right, I420Copy with
// a negated height upside down.
void Mirror(benchmark::State& state, bool upDown) {
  const test::I420Picture& source = Source();
  test::I420Picture out(kWidth, kHeight);
  // Both functions have the same signature, so one pointer can hold either and a single call below
  // serves both directions.
  const auto library = upDown ? libyuv::I420Copy : libyuv::I420Mirror;
  Compare(
      state,
      [&] {
        benchmark::DoNotOptimize(
            upDown ? MirrorI420UpDown(source.bytes.data(), out.bytes.data(), kWidth, kHeight)
                   : MirrorI420LeftRight(source.bytes.data(), out.bytes.data(), kWidth, kHeight));
      },
      [&] {
        benchmark::DoNotOptimize(library(source.Y(), kWidth, source.U(), source.ChromaWidth(),
                                         source.V(), source.ChromaWidth(), out.Y(), kWidth, out.U(),
                                         out.ChromaWidth(), out.V(), out.ChromaWidth(), kWidth,
                                         upDown ? -kHeight : kHeight));
      });
}

void BM_MirrorI420LeftRight(benchmark::State& state) { Mirror(state, /*upDown=*/false); }
void BM_MirrorI420UpDown(benchmark::State& state) { Mirror(state, /*upDown=*/true); }

void BM_Scaler_720pToHalf(benchmark::State& state) {
  const test::I420Picture& source = Source();
  Scaler scaler;
  // Set runs once, ahead of the loop, so the timing covers Scale alone.
  scaler.Set(kWidth, kHeight, kWidth / 2, kHeight / 2, kI420, kI420, kScaleBox);
  test::I420Picture out(kWidth / 2, kHeight / 2);
  // The helper writes to this heap buffer and the library to out; both hold 640 x 360 in I420,
  // 345,600 bytes.
  uint8_t* buffer = new uint8_t[out.bytes.size()];
  int size = static_cast<int>(out.bytes.size());
  Compare(
      state, [&] { benchmark::DoNotOptimize(scaler.Scale(source.bytes.data(), buffer, size)); },
      [&] {
        benchmark::DoNotOptimize(libyuv::I420Scale(
            source.Y(), kWidth, source.U(), source.ChromaWidth(), source.V(), source.ChromaWidth(),
            kWidth, kHeight, out.Y(), out.width, out.U(), out.ChromaWidth(), out.V(),
            out.ChromaWidth(), out.width, out.height, libyuv::kFilterBox));
      });
  // Freed after Compare returns, since the closure uses the buffer until then.
  delete[] buffer;
}

// Registration happens during static initialisation and takes the function's name, so renaming a
// function also renames its row in the results.
BENCHMARK(BM_ConvertToI420_NV12);
BENCHMARK(BM_ConvertToI420_YUY2);
BENCHMARK(BM_ConvertToI420_RGB24_90);
BENCHMARK(BM_ConvertFromI420_ARGB);
BENCHMARK(BM_MirrorI420LeftRight);
BENCHMARK(BM_MirrorI420UpDown);
BENCHMARK(BM_Scaler_720pToHalf);

}  // namespace
}  // namespace tessaromedia
