/*
 * Stores the recorder's interleaved 16-bit samples in a WAV file through ModuleFileUtility. A
 * recording runs through open, then write for each block, then close. open_ becomes true only once
 * the header has been started, and write and close check it before they use file_ or utility_.
 */
#include "module/media_file/source/WavRecordingWriter.h"

#include <cstdio>
#include <cstring>

#include "module/interface/CodecInst.h"
#include "module/media_file/source/ModuleFileUtility.h"
#include "system_wrappers/interface/FileWrapper.h"

namespace tessaromedia {

namespace {

constexpr int kBitsPerSample = 16;
constexpr int kFramesPer10Ms = 100;

}  // namespace

WavRecordingWriter::WavRecordingWriter() = default;

WavRecordingWriter::~WavRecordingWriter() { close(); }

void WavRecordingWriter::Install() {
  platform::AVAudioRecorder::setWriterFactory(
      [] { return std::make_unique<WavRecordingWriter>(); });
}

bool WavRecordingWriter::open(const std::string& path, int sampleRate, int channels) {
  // Finishes a recording still open, so its header is completed before file_ and utility_ are
  // replaced.
  close();
  file_.reset(FileWrapper::Create());
  utility_ = std::make_unique<ModuleFileUtility>(0);
  if (file_->OpenFile(path.c_str(), /*readOnly=*/false) != 0) return false;
  CodecInst l16;
  std::snprintf(l16.plname, sizeof l16.plname, "L16");
  l16.plfreq = sampleRate;
  // Samples per channel in 10 ms: 80 at 8000 Hz.
  l16.pacsize = sampleRate / kFramesPer10Ms;
  l16.channels = channels;
  l16.rate = sampleRate * kBitsPerSample * channels;
  if (utility_->InitWavWriting(*file_, l16) != 0) {
    file_->CloseFile();
    return false;
  }
  channels_ = channels;
  open_ = true;
  return true;
}

bool WavRecordingWriter::write(const int16_t* interleaved, size_t frames) {
  if (!open_) return false;
  const size_t bytes = frames * static_cast<size_t>(channels_) * sizeof(int16_t);
  return utility_->WriteWavData(*file_, reinterpret_cast<const int8_t*>(interleaved),
                                static_cast<uint32_t>(bytes)) == static_cast<int32_t>(bytes);
}

bool WavRecordingWriter::close() {
  if (!open_) return true;
  open_ = false;
  // The header update needs the file still open. If it fails, the file is closed all the same and
  // the result is false.
  const bool updated = utility_->UpdateWavHeader(*file_) == 0;
  file_->Flush();
  return file_->CloseFile() == 0 && updated;
}

}  // namespace tessaromedia
