#pragma once

#include <cstdint>

#include "platform/media/I420Size.h"

namespace tessaromedia {

class VideoFrame;
struct VideoPicture;

// The file interface's still pictures: JPEG files and callers' pictures turned into I420 frames,
// and frames written out as JPEG files or handed to callers as pictures. Sizes are computed in 64
// bits; a picture larger than kMaxPictureBytes is refused. Stateless; any thread.
class ViEFileImage {
 public:
  // The largest picture taken or given: 4096 x 4096 in I420.
  static constexpr uint64_t kMaxPictureBytes = platform::media::I420Size(4096, 4096);

  // The JPEG file as an I420 frame of the decoded size; 0, or -1 when the file cannot be read, is
  // no JPEG the decoder turns into an I420 picture, or is too large. Traces carry `trace_id`.
  static int ConvertJPEGToVideoFrame(int trace_id, const char* file_nameUTF8,
                                     VideoFrame& video_frame);
  // A copy of the caller's I420 picture; -1 when `size` holds fewer bytes than a picture of its
  // width and height (platform::media::I420Size), or the picture is empty or too large.
  static int ConvertPictureToVideoFrame(int trace_id, const VideoPicture& picture,
                                        VideoFrame& video_frame);
  // Writes the frame as a JPEG file; its buffer is spent. 0, or -1 (traced) for a file name over
  // 256 characters, a file that cannot be written or a picture that cannot be encoded.
  static int WriteJPEGFile(int trace_id, const char* file_nameUTF8, VideoFrame& video_frame);
  // The frame as a picture whose bytes come from malloc (ReleasePicture frees them); 0, or -1 for
  // an empty, short or too large frame.
  static int FrameToPicture(const VideoFrame& video_frame, VideoPicture& picture);
};

}  // namespace tessaromedia
