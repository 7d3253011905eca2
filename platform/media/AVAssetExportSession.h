#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class DispatchQueue;
}

namespace platform::media {

inline constexpr const char* AVAssetExportPresetLowQuality = "AVAssetExportPresetLowQuality";
inline constexpr const char* AVAssetExportPresetMediumQuality = "AVAssetExportPresetMediumQuality";
inline constexpr const char* AVAssetExportPresetHighestQuality =
    "AVAssetExportPresetHighestQuality";
inline constexpr const char* AVAssetExportPreset640x480 = "AVAssetExportPreset640x480";
inline constexpr const char* AVAssetExportPreset1280x720 = "AVAssetExportPreset1280x720";
inline constexpr const char* AVFileTypeMPEG4 = "public.mpeg-4";

enum AVAssetExportSessionStatus {
  AVAssetExportSessionStatusUnknown = 0,
  AVAssetExportSessionStatusExporting = 2,
  AVAssetExportSessionStatusCompleted = 3,
  AVAssetExportSessionStatusFailed = 4,
};

// Exports a movie file's video as an H.264 MPEG-4 file (libavcodec's x264 encoder, libavformat's
// muxer): a sized preset fits the picture within its size (aspect kept, never enlarged), the
// quality presets keep the size. The export runs, and reports, on a serial queue of its own.
// Configure, then export once.
class AVAssetExportSession {
 public:
  // The presets a movie allows: none for a file without readable video; the quality presets for
  // any; a sized preset when the picture is at least that large (either way round).
  static std::vector<std::string> exportPresetsCompatibleWithAsset(const std::string& path);

  AVAssetExportSession(std::string sourcePath, std::string presetName);
  ~AVAssetExportSession();
  AVAssetExportSession(const AVAssetExportSession&) = delete;
  AVAssetExportSession& operator=(const AVAssetExportSession&) = delete;

  std::string outputURL;  // "file://<path>"
  std::string outputFileType = AVFileTypeMPEG4;
  bool shouldOptimizeForNetworkUse = false;

  // `handler` runs on the session's queue once the export ended; read status() then. The
  // session must outlive the export.
  void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
  AVAssetExportSessionStatus status() const;
  std::string error() const;

 private:
  struct State;
  std::string sourcePath_;
  std::string presetName_;
  std::shared_ptr<State> state_;
  std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace platform::media
