#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <string>

// The functions called from libavutil and libavcodec.
#define PALVOR_FFMPEG_CODEC_FUNCTIONS(X) \
  X(av_dict_free)                        \
  X(av_dict_set)                         \
  X(av_display_rotation_get)             \
  X(av_frame_alloc)                      \
  X(av_frame_free)                       \
  X(av_frame_get_buffer)                 \
  X(av_frame_make_writable)              \
  X(av_frame_unref)                      \
  X(av_log_set_level)                    \
  X(av_opt_set)                          \
  X(av_new_packet)                       \
  X(av_packet_alloc)                     \
  X(av_packet_free)                      \
  X(av_packet_rescale_ts)                \
  X(av_packet_unref)                     \
  X(avcodec_alloc_context3)              \
  X(avcodec_find_decoder)                \
  X(avcodec_find_encoder)                \
  X(avcodec_find_encoder_by_name)        \
  X(avcodec_flush_buffers)               \
  X(avcodec_free_context)                \
  X(avcodec_open2)                       \
  X(avcodec_parameters_from_context)     \
  X(avcodec_parameters_to_context)       \
  X(avcodec_receive_frame)               \
  X(avcodec_receive_packet)              \
  X(avcodec_send_frame)                  \
  X(avcodec_send_packet)

// The functions called from libavformat.
#define PALVOR_FFMPEG_FORMAT_FUNCTIONS(X) \
  X(av_find_best_stream)                  \
  X(av_interleaved_write_frame)           \
  X(av_read_frame)                        \
  X(av_seek_frame)                        \
  X(av_stream_get_side_data)              \
  X(av_write_trailer)                     \
  X(avformat_alloc_output_context2)       \
  X(avformat_close_input)                 \
  X(avformat_find_stream_info)            \
  X(avformat_free_context)                \
  X(avformat_new_stream)                  \
  X(avformat_open_input)                  \
  X(avformat_write_header)                \
  X(avio_closep)                          \
  X(avio_open)

namespace platform {

// FFmpeg's libraries, loaded when first asked for instead of when the program starts: with what
// they need in turn they are some 70 shared libraries and about 0.2 s of CPU at every start, which
// a program that decodes no GIF, movie or H.264 picture does not pay. A table holds the functions
// under their own names (`codecs->avcodec_open2(...)`); types, macros and inline helpers come from
// FFmpeg's headers as usual. The program is not linked to FFmpeg: a call that does not go through
// a table fails to link. Any thread; a table lives until the program ends.
class FFmpeg {
 public:
#define PALVOR_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  // libavutil and libavcodec: frames, packets, encoders and decoders.
  struct Codecs {
    PALVOR_FFMPEG_CODEC_FUNCTIONS(PALVOR_FFMPEG_MEMBER)
  };
  // The above and libavformat: reading and writing container files.
  struct Formats : Codecs {
    PALVOR_FFMPEG_FORMAT_FUNCTIONS(PALVOR_FFMPEG_MEMBER)
  };
#undef PALVOR_FFMPEG_MEMBER

  // The table, loaded by the first call; null when a library or one of its functions cannot be
  // loaded, which is logged once and told by `error()`. Later calls give the same answer.
  static const Codecs* codecs();
  static const Formats* formats();

  // What kept a table from loading ("libavformat.so.59: cannot open shared object file: ...");
  // empty while none failed.
  static std::string error();
};

}  // namespace platform
