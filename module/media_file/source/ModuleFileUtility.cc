/*
 * Reads and writes WAV and headerless 16-bit PCM audio in blocks of 10 ms and works out how long a
 * media file plays. An Init call for reading takes in the format, skips to the start position,
 * fills codec_, codecId_ and readSizeBytes_ and raises reading_ as its last step; the reads that
 * follow depend on those members. When a read meets the end of the audio or the stop point, it
 * rewinds the stream and runs the same Init method again, so playback loops. A WAV recording
 * begins with a header that states no data, and UpdateWavHeader replaces it once bytesWritten_ is
 * final.
 */
#include "module/media_file/source/ModuleFileUtility.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "module/media_file/source/AviFile.h"
#include "module/media_file/source/FileCodecNumber.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// The sum of 12 bytes for RIFF, size and WAVE, 24 for the fmt chunk and 8 for the head of the data
// chunk.
constexpr int kWavHeaderSize = 44;
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatALaw = 6;
constexpr uint16_t kWaveFormatMuLaw = 7;
constexpr int kMaxPcmBlock = 640;  // 10 ms at 32 kHz

// Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more does
// not land in the sign bit of an int. The bytes 2C 01 00 00 give 0x2C + 0x100 = 300.
uint32_t GetLE32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint16_t GetLE16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Writes the lowest byte first by shifting 0, 8, 16 and 24 bits, which makes the result
// independent of the host's byte order.
void PutLE32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Two-byte header fields are written as the low byte of the value and a zero byte.
void PutLowByte16(uint8_t* at, uint32_t value) {
  // The cast drops everything above 255. The format tags 1, 6 and 7 and the bit depths 8 and 16
  // fit in the one byte that is kept.
  at[0] = static_cast<uint8_t>(value);
  at[1] = 0;
}

// Ignores case and compares no further than the plname array, so a name that fills the array
// without a terminator is not read past its end.
bool NameIs(const CodecInst& codec, const char* name) {
  return strncasecmp(codec.plname, name, sizeof(codec.plname)) == 0;
}

// Clearing the array first and copying one byte less than its size keeps the name terminated, even
// when it has to be cut.
void SetName(CodecInst& codec, const char* name) {
  std::memset(codec.plname, 0, sizeof(codec.plname));
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
}

}  // namespace

ModuleFileUtility::ModuleFileUtility(int32_t id) : id_(id) {
  Trace::Add(kLevelMemory, kModuleFile, id_, "ModuleFileUtility::ModuleFileUtility()");
}

ModuleFileUtility::~ModuleFileUtility() {
  Trace::Add(kLevelMemory, kModuleFile, id_, "ModuleFileUtility::~ModuleFileUtility()");
}

// Moves forward by reading and discarding, since the stream is only ever read or rewound here. A
// count of 600 is taken as 256, 256 and 88 bytes; a count of 0 succeeds without touching the
// stream. A short read means the file ended inside the skipped part and gives -1.
int32_t ModuleFileUtility::SkipBytes(InStream& in, uint32_t count) {
  uint8_t scratch[256];
  while (count > 0) {
    const int piece = static_cast<int>(std::min<uint32_t>(count, sizeof(scratch)));
    if (in.Read(scratch, piece) != piece) return -1;
    count -= static_cast<uint32_t>(piece);
  }
  return 0;
}

// Walks the RIFF chunks until the format is known and the data chunk is reached, then checks the
// format and derives readSizeBytes_. On success after a data chunk the stream stands on the first
// sample byte, which the block reads and the start skip in InitWavReading rely on. The caller must
// hand over a stream positioned at its beginning.
int32_t ModuleFileUtility::ReadWavHeader(InStream& wav) {
  // Both counters start afresh because the same object parses the header again on every loop. A
  // file without a data chunk leaves dataSize_ at 0.
  dataSize_ = 0;
  headerBytes_ = 0;
  uint8_t riff[12];
  if (wav.Read(riff, 12) < 12) {
    Trace::Add(kLevelError, kModuleFile, id_, "Not a wave file (too short)");
    return -1;
  }
  if (std::memcmp(riff, "RIFF", 4) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "Not a wave file (does not have RIFF)");
    return -1;
  }
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "Not a wave file (does not have WAVE)");
    return -1;
  }
  headerBytes_ = 12;
  bool fmtFound = false;
  bool dataFound = false;
  uint8_t chunk[8];
  while (!(fmtFound && dataFound) && wav.Read(chunk, 8) == 8) {
    // headerBytes_ grows with every chunk head and body passed, so at the data chunk it equals the
    // offset of the first sample: 12 + 8 + 16 + 8 = 44 for the plainest file.
    headerBytes_ += 8;
    const uint32_t length = GetLE32(chunk + 4);
    // A chunk of odd length is followed by a pad byte.
    const uint32_t padded = length + (length & 1u);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t format[16];
      // This test must come before the subtraction below: with a length under 16, padded - 16
      // would wrap around to a huge unsigned skip.
      if (length < 16) {
        Trace::Add(kLevelError, kModuleFile, id_, "File corrupted, fmt chunk of %u bytes", length);
        return -1;
      }
      // The first 16 bytes hold all the fields used here; an extension is skipped. A chunk of 18
      // bytes is read as 16 and skipped as 2.
      if (wav.Read(format, 16) != 16 || SkipBytes(wav, padded - 16) != 0) {
        Trace::Add(kLevelError, kModuleFile, id_, "File corrupted, reached EOF (reading fmt)");
        return -1;
      }
      headerBytes_ += padded;
      // The 16-bit fields turn signed here, so a tag of 0xFFFE becomes -2 and is refused by the
      // tag test after the loop.
      wavFormat_.formatTag = static_cast<int16_t>(GetLE16(format));
      wavFormat_.nChannels = static_cast<int16_t>(GetLE16(format + 2));
      wavFormat_.nSamplesPerSec = static_cast<int32_t>(GetLE32(format + 4));
      wavFormat_.nAvgBytesPerSec = static_cast<int32_t>(GetLE32(format + 8));
      wavFormat_.nBlockAlign = static_cast<int16_t>(GetLE16(format + 12));
      wavFormat_.nBitsPerSample = static_cast<int16_t>(GetLE16(format + 14));
      fmtFound = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The length is taken as the file declares it and may exceed what is stored. ReadWavData
      // deals with the short read that follows, and FileDurationMs limits the value by the file
      // size.
      dataSize_ = length;
      dataFound = true;
      // Leaves the loop without skipping the body, so that the next read returns samples.
      break;
    } else {
      if (SkipBytes(wav, padded) != 0) {
        Trace::Add(kLevelError, kModuleFile, id_, "File corrupted, reached EOF (reading other)");
        return -1;
      }
      headerBytes_ += padded;
    }
  }
  if (wavFormat_.formatTag != kWaveFormatPcm && wavFormat_.formatTag != kWaveFormatALaw &&
      wavFormat_.formatTag != kWaveFormatMuLaw) {
    Trace::Add(kLevelError, kModuleFile, id_, "Coding formatTag value=%d not supported!",
               wavFormat_.formatTag);
    return -1;
  }
  if (wavFormat_.nChannels < 1 || wavFormat_.nChannels > 2) {
    Trace::Add(kLevelError, kModuleFile, id_, "nChannels value=%d not supported!",
               wavFormat_.nChannels);
    return -1;
  }
  // With only 8 and 16 bits accepted, the division below gives exactly 1 or 2 bytes per sample.
  if (wavFormat_.nBitsPerSample != 8 && wavFormat_.nBitsPerSample != 16) {
    Trace::Add(kLevelError, kModuleFile, id_, "nBitsPerSample value=%d not supported!",
               wavFormat_.nBitsPerSample);
    return -1;
  }
  const int64_t bytesPerSample = wavFormat_.nBitsPerSample / 8;
  int64_t samplesPerChannel = wavFormat_.nSamplesPerSec / 100;
  if (wavFormat_.formatTag == kWaveFormatPcm) {
    // 44.1, 22.05 and 11.025 kHz files are read in blocks of 440, 220 and 110 samples.
    if (wavFormat_.nSamplesPerSec == 44100) samplesPerChannel = 440;
    // The division by 100 already gives 220 and 110 for these two rates; of the three, 44100 is
    // the one whose value changes, from 441 to 440.
    if (wavFormat_.nSamplesPerSec == 22050) samplesPerChannel = 220;
    if (wavFormat_.nSamplesPerSec == 11025) samplesPerChannel = 110;
  }
  // A rate with the top bit set has become negative by now and counts as 0 samples, giving a block
  // of 0 that InitWavReading refuses. 48 kHz stereo at 16 bits gives 480 * 2 * 2 = 1920 bytes,
  // exactly kConversionBufferSize.
  const int64_t block =
      std::max<int64_t>(samplesPerChannel, 0) * wavFormat_.nChannels * bytesPerSample;
  readSizeBytes_ = static_cast<int32_t>(std::min<int64_t>(block, INT32_MAX));
  return 0;
}

// Prepares playback from start, with both positions in milliseconds and a stop of 0 meaning no
// stop point. It also serves as the restart step of the loop, which passes the stored points back
// in. reading_ stays false until everything has succeeded, so a failed call leaves the object
// refusing reads.
int32_t ModuleFileUtility::InitWavReading(InStream& wav, uint32_t start, uint32_t stop) {
  reading_ = false;
  if (ReadWavHeader(wav) == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "failed to read WAV header!");
    return -1;
  }
  // Every block passes through the conversion buffer's size; a rate below 100 Hz gives none.
  if (readSizeBytes_ <= 0 || readSizeBytes_ > kConversionBufferSize) {
    Trace::Add(kLevelError, kModuleFile, id_, "WAV blocks of %d bytes are not supported!",
               readSizeBytes_);
    return -1;
  }
  playoutPositionMs_ = 0;
  readPos_ = 0;
  if (start > 0) {
    // The start is reached in whole blocks and therefore rounds up: a start of 25 reads three
    // blocks and sets the position to 30.
    while (playoutPositionMs_ < start) {
      // What is left of the data chunk is checked before reading, so chunks behind it are not
      // taken for audio. The subtraction cannot wrap, because readPos_ advances only by blocks
      // that passed this test. tempData_ has room for the block thanks to the size check above.
      if (dataSize_ - static_cast<uint32_t>(readPos_) < static_cast<uint32_t>(readSizeBytes_) ||
          wav.Read(tempData_, readSizeBytes_) < readSizeBytes_) {
        Trace::Add(kLevelError, kModuleFile, id_, "InitWavReading(), EOF before start position");
        return -1;
      }
      readPos_ += readSizeBytes_;
      playoutPositionMs_ += 10;
    }
  }
  if (SetWavCodecInfo(wavFormat_.nSamplesPerSec, wavFormat_.nChannels, wavFormat_.nBitsPerSample,
                      wavFormat_.formatTag) != 0) {
    return -1;
  }
  bytesPerSample_ = wavFormat_.nBitsPerSample / 8;
  startPointInMs_ = start;
  stopPointInMs_ = stop;
  reading_ = true;
  return 0;
}

// Translates a WAV format into codec_ and codecId_. It serves WAV reading as well as the audio
// stream of AVI files, in both directions, so a change to the accepted rates affects all of them.
int32_t ModuleFileUtility::SetWavCodecInfo(int32_t sampleRate, int32_t channels,
                                           int32_t bitsPerSample, int32_t formatTag) {
  codec_ = CodecInst();
  codec_.pltype = -1;
  codec_.plfreq = sampleRate;
  codec_.channels = channels;
  // Bits per second of one channel: 16 * 16000 = 256000, for stereo too.
  codec_.rate = bitsPerSample * sampleRate;
  if (formatTag == kWaveFormatPcm) {
    SetName(codec_, "L16");
    // Bytes of one channel in 10 ms: at 16 bits and 16000 Hz this is 16 * 160 / 8 = 320.
    codec_.pacsize = bitsPerSample * (sampleRate / 100) / 8;
    struct Special {
      int32_t rate, plfreq, pacsize, number;
    };
    // A pacsize of -1 keeps the value computed above. The 11025, 22050 and 44100 Hz entries report
    // a rounded plfreq that agrees with the block sizes from ReadWavHeader: 440 samples every 10
    // ms make 44000 a second.
    const Special specials[] = {
        {8000, 8000, -1, kCodecL16_8Khz},     {16000, 16000, -1, kCodecL16_16kHz},
        {32000, 32000, -1, kCodecL16_32Khz},  {11025, 11000, 110, kCodecL16_16kHz},
        {22050, 22000, 220, kCodecL16_16kHz}, {44100, 44000, 440, kCodecL16_16kHz},
        {48000, 48000, 480, kCodecL16_16kHz}};
    for (const Special& special : specials) {
      if (special.rate != sampleRate) continue;
      codec_.plfreq = special.plfreq;
      if (special.pacsize > 0) codec_.pacsize = special.pacsize;
      codecId_ = special.number;
      return 0;
    }
    Trace::Add(kLevelError, kModuleFile, id_, "Unsupported PCM frequency!");
    return -1;
  }
  if (formatTag == kWaveFormatMuLaw || formatTag == kWaveFormatALaw) {
    const bool muLaw = formatTag == kWaveFormatMuLaw;
    SetName(codec_, muLaw ? "PCMU" : "PCMA");
    // 0 and 8 are the static RTP payload types of PCMU and PCMA.
    codec_.pltype = muLaw ? 0 : 8;
    // These codecs use one byte per sample, so samples and bytes are the same number: 8000 / 100 =
    // 80.
    codec_.pacsize = sampleRate / 100;
    codecId_ = muLaw ? kCodecPcmu : kCodecPcma;
    return 0;
  }
  Trace::Add(kLevelError, kModuleFile, id_, "unknown WAV format TAG!");
  return -1;
}

// Goes back to the start point by parsing the whole header again, which also resets readPos_ and
// the playout position. Any failure clears reading_, and later reads are then refused by the two
// public read methods.
int32_t ModuleFileUtility::RewindAndReinitWav(InStream& wav) {
  if (wav.Rewind() != 0 || InitWavReading(wav, startPointInMs_, stopPointInMs_) != 0) {
    reading_ = false;
    return -1;
  }
  return 0;
}

// Delivers one block of interleaved samples exactly as stored and loops when the data runs out.
// Both public WAV reads come through here with readSizeBytes_ as the length, which is why each
// call counts as 10 ms. 0 means the stream could not be rewound at the end of the data; -1 is any
// other failure.
int32_t ModuleFileUtility::ReadWavData(InStream& wav, uint8_t* buffer, uint32_t dataLengthInBytes) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::ReadWavData(wav= 0x%p, buffer= 0x%p, dataLen= %u)",
             static_cast<void*>(&wav), static_cast<void*>(buffer), dataLengthInBytes);
  if (buffer == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavDataAsMono: output buffer NULL!");
    return -1;
  }
  // The last partial block of a data chunk is never played.
  if (dataSize_ - static_cast<uint32_t>(readPos_) < dataLengthInBytes) {
    // With 1000 data bytes and blocks of 320, three blocks are played; the remaining 40 are fewer
    // than 320 and lead here. A stream that refuses to rewind is treated as finished, not as
    // broken.
    if (wav.Rewind() != 0) {
      reading_ = false;
      return 0;
    }
    if (InitWavReading(wav, startPointInMs_, stopPointInMs_) != 0) {
      reading_ = false;
      return -1;
    }
  }
  int bytesRead = wav.Read(buffer, static_cast<int>(dataLengthInBytes));
  if (bytesRead < 0) {
    reading_ = false;
    return -1;
  }
  // The data chunk promised more than the file holds. The block is read again from the start point
  // into the beginning of the buffer, replacing the partial bytes, and a second short read gives
  // up so that a tiny file cannot loop forever.
  if (static_cast<uint32_t>(bytesRead) < dataLengthInBytes) {
    if (RewindAndReinitWav(wav) != 0) return -1;
    bytesRead = wav.Read(buffer, static_cast<int>(dataLengthInBytes));
    if (bytesRead < 0 || static_cast<uint32_t>(bytesRead) < dataLengthInBytes) {
      reading_ = false;
      return -1;
    }
  }
  // Added after any restart above, which has set both counters to the start position, so they
  // describe the pass that this block belongs to.
  readPos_ += bytesRead;
  playoutPositionMs_ += 10;
  if (stopPointInMs_ > 0 && playoutPositionMs_ >= stopPointInMs_) {
    // The block just read is still delivered; a failed restart ends the next call.
    RewindAndReinitWav(wav);
  }
  return bytesRead;
}

// Returns one block as a single channel. A mono file is read straight into outData; a stereo file
// goes through tempData_, where left and right are averaged, and yields half the bytes: a block of
// 1920 becomes 960.
int32_t ModuleFileUtility::ReadWavDataAsMono(InStream& wav, int8_t* outData, uint32_t bufSize) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::ReadWavDataAsMono(wav= 0x%p, outData= 0x%p, bufSize= %u)",
             static_cast<void*>(&wav), static_cast<void*>(outData), bufSize);
  const uint32_t totalBytesNeeded = static_cast<uint32_t>(readSizeBytes_);
  const uint32_t bytesRequested = codec_.channels == 2 ? totalBytesNeeded / 2 : totalBytesNeeded;
  // Must precede the read, because a mono block is written directly into the caller's buffer.
  if (bufSize < bytesRequested) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavDataAsMono: output buffer is too short!");
    return -1;
  }
  if (outData == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavDataAsMono: output buffer NULL!");
    return -1;
  }
  if (!reading_) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavDataAsMono: no longer reading file.");
    return -1;
  }
  const bool stereo = codec_.channels == 2;
  const int32_t bytesRead =
      ReadWavData(wav, stereo ? tempData_ : reinterpret_cast<uint8_t*>(outData), totalBytesNeeded);
  if (bytesRead == 0) return 0;
  if (bytesRead < 0) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "ReadWavDataAsMono: failed to read data from WAV file.");
    return -1;
  }
  if (stereo) {
    if (bytesPerSample_ == 1) {
      // Averages in place, which works because the write index i never overtakes the read index 2
      // * i. 8-bit WAV samples are unsigned, and the sum is formed as int: 255 + 255 + 1 = 511
      // halves to 255. The added 1 rounds halves up, so 3 and 4 give 4.
      for (uint32_t i = 0; i < bytesRequested; ++i) {
        tempData_[i] = static_cast<uint8_t>((tempData_[2 * i] + tempData_[2 * i + 1] + 1) >> 1);
      }
    } else {
      // The bytes are copied into a real int16_t array, since tempData_ is a byte array with no
      // promise of 16-bit alignment. Its size covers the largest block that InitWavReading admits.
      int16_t samples[kConversionBufferSize / 2];
      std::memcpy(samples, tempData_, totalBytesNeeded);
      // bytesRequested counts bytes, so half of it is the number of output samples: 960 bytes are
      // 480. The averaging is in place here as well.
      for (uint32_t i = 0; i < bytesRequested / 2; ++i) {
        samples[i] = static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1] + 1) >> 1);
      }
      std::memcpy(tempData_, samples, bytesRequested);
    }
    std::memcpy(outData, tempData_, bytesRequested);
  }
  return static_cast<int32_t>(bytesRequested);
}

// Returns one block split into two channels, with the sample bytes unchanged. bufSize applies to
// each output buffer separately and the result is the byte count of one channel.
int32_t ModuleFileUtility::ReadWavDataAsStereo(InStream& wav, int8_t* outLeft, int8_t* outRight,
                                               uint32_t bufSize) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::ReadWavDataAsStereo(wav= 0x%p, outLeft= 0x%p, outRight= 0x%p, "
             "bufSize= %u)",
             static_cast<void*>(&wav), static_cast<void*>(outLeft), static_cast<void*>(outRight),
             bufSize);
  if (outLeft == nullptr || outRight == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavDataAsMono: an input buffer is NULL!");
    return -1;
  }
  if (codec_.channels != 2) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "ReadWavDataAsStereo: WAV file does not contain stereo data!");
    return -1;
  }
  if (!reading_) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavDataAsStereo: no longer reading file.");
    return -1;
  }
  const uint32_t totalBytesNeeded = static_cast<uint32_t>(readSizeBytes_);
  const uint32_t bytesRequested = totalBytesNeeded / 2;
  if (bufSize < bytesRequested) {
    Trace::Add(kLevelError, kModuleFile, id_, "ReadWavData: Output buffers are too short!");
    return -1;
  }
  // The 0 that marks the end of a file is reported as a failure here, whereas ReadWavDataAsMono
  // passes it on as 0.
  if (ReadWavData(wav, tempData_, totalBytesNeeded) <= 0) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "ReadWavDataAsStereo: failed to read data from WAV file.");
    return -1;
  }
  if (bytesPerSample_ == 1) {
    for (uint32_t i = 0; i < bytesRequested; ++i) {
      outLeft[i] = static_cast<int8_t>(tempData_[2 * i]);
      outRight[i] = static_cast<int8_t>(tempData_[2 * i + 1]);
    }
  } else {
    // A 16-bit frame is four bytes, left sample first, so 1920 bytes hold 480 frames. Copying
    // bytes avoids any alignment demand on the callers' buffers.
    for (uint32_t i = 0; i < totalBytesNeeded / 4; ++i) {
      std::memcpy(outLeft + 2 * i, tempData_ + 4 * i, 2);
      std::memcpy(outRight + 2 * i, tempData_ + 4 * i + 2, 2);
    }
  }
  return static_cast<int32_t>(bytesRequested);
}

// Writes the complete 44-byte header for a given amount of audio. InitWavWriting calls it with
// length 0 and UpdateWavHeader with the true count; both must describe the format alike, because
// the second header lands on top of the first.
int32_t ModuleFileUtility::WriteWavHeader(OutStream& wav, uint32_t freqInHz,
                                          uint32_t bytesPerSample, uint32_t channels,
                                          uint32_t format, uint32_t lengthInBytes) {
  const uint32_t block = (freqInHz / 100) * bytesPerSample * channels;
  // The length is rounded down to whole 10 ms blocks: 1000 bytes of 8 kHz 16-bit mono, with blocks
  // of 160, are declared as 960. A rate below 100 Hz makes the block 0 and would otherwise divide
  // by zero.
  const uint32_t length = block == 0 ? 0 : block * (lengthInBytes / block);
  uint8_t header[kWavHeaderSize];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own 8-byte head, so it is the data plus 44 - 8 = 36.
  PutLE32(header + 4, length + 36);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  PutLE32(header + 16, 16);
  PutLowByte16(header + 20, format);
  PutLowByte16(header + 22, channels);
  PutLE32(header + 24, freqInHz);
  // Bytes per second over all channels: 16000 * 2 * 1 = 32000 for 16 kHz mono.
  PutLE32(header + 28, freqInHz * bytesPerSample * channels);
  PutLowByte16(header + 32, bytesPerSample * channels);
  PutLowByte16(header + 34, bytesPerSample * 8);
  std::memcpy(header + 36, "data", 4);
  PutLE32(header + 40, length);
  return wav.Write(header, kWavHeaderSize) ? 0 : -1;
}

// Starts a recording by storing the codec and writing a provisional header. SetFileCodecNumber
// comes first because it copies codecInst into codec_, which UpdateWavHeader later reads to
// rebuild the same header. L16 therefore gets through only at 8000, 16000 or 32000 Hz.
int32_t ModuleFileUtility::InitWavWriting(OutStream& wav, const CodecInst& codecInst) {
  if (SetFileCodecNumber(codecInst) == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "codecInst identifies unsupported codec!");
    return -1;
  }
  writing_ = false;
  // A channel count of 0 is taken as mono; UpdateWavHeader applies the same rule.
  const uint32_t channels = codecInst.channels == 0 ? 1 : static_cast<uint32_t>(codecInst.channels);
  int32_t result;
  if (NameIs(codecInst, "PCMU")) {
    bytesPerSample_ = 1;
    // PCMU and PCMA headers state 8000 Hz whatever plfreq says.
    result = WriteWavHeader(wav, 8000, 1, channels, kWaveFormatMuLaw, 0);
  } else if (NameIs(codecInst, "PCMA")) {
    bytesPerSample_ = 1;
    result = WriteWavHeader(wav, 8000, 1, channels, kWaveFormatALaw, 0);
  } else if (NameIs(codecInst, "L16")) {
    bytesPerSample_ = 2;
    result = WriteWavHeader(wav, static_cast<uint32_t>(codecInst.plfreq), 2, channels,
                            kWaveFormatPcm, 0);
  } else {
    Trace::Add(kLevelError, kModuleFile, id_,
               "codecInst identifies unsupported codec for WAV file!");
    return -1;
  }
  if (result != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "failed to write the WAV header");
    return -1;
  }
  writing_ = true;
  // Counts audio bytes only. The header just written must stay out of it, since the total becomes
  // the length of the data chunk.
  bytesWritten_ = 0;
  return 0;
}

int32_t ModuleFileUtility::WriteWavData(OutStream& out, const int8_t* buffer, uint32_t dataLength) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::WriteWavData(out= 0x%p, buf= 0x%p, dataLen= %u)",
             static_cast<void*>(&out), static_cast<const void*>(buffer), dataLength);
  if (buffer == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "WriteWavData: input buffer NULL!");
    return -1;
  }
  if (!out.Write(buffer, static_cast<int>(dataLength))) return -1;
  // Reached only after a successful write, so a failed one does not lengthen the data chunk in the
  // final header.
  bytesWritten_ += dataLength;
  return static_cast<int32_t>(dataLength);
}

// Puts the final length into the header by overwriting the first 44 bytes. Call it after the last
// WriteWavData: the stream then stands right behind the header, and more audio would overwrite the
// recording. codec_ must still be the one stored by InitWavWriting.
int32_t ModuleFileUtility::UpdateWavHeader(OutStream& wav) {
  if (wav.Rewind() == -1) return -1;
  const uint32_t channels = codec_.channels == 0 ? 1 : static_cast<uint32_t>(codec_.channels);
  if (NameIs(codec_, "L16")) {
    return WriteWavHeader(wav, static_cast<uint32_t>(codec_.plfreq), 2, channels, kWaveFormatPcm,
                          bytesWritten_);
  }
  if (NameIs(codec_, "PCMU")) {
    return WriteWavHeader(wav, 8000, 1, channels, kWaveFormatMuLaw, bytesWritten_);
  }
  if (NameIs(codec_, "PCMA")) {
    return WriteWavHeader(wav, 8000, 1, channels, kWaveFormatALaw, bytesWritten_);
  }
  return 0;
}

// Describes mono 16-bit PCM from a table; the rate column is 16 times the frequency, as in 16 *
// 8000 = 128000. A frequency without a row leaves codec_ and codecId_ untouched.
void ModuleFileUtility::SetPcmCodecInfo(uint32_t freqInHz) {
  struct Row {
    uint32_t freq;
    int32_t pacsize, rate, number;
  };
  const Row rows[] = {{8000, 160, 128000, kCodecL16_8Khz},
                      {16000, 320, 256000, kCodecL16_16kHz},
                      {32000, 320, 512000, kCodecL16_32Khz}};
  for (const Row& row : rows) {
    if (row.freq != freqInHz) continue;
    codec_ = CodecInst();
    SetName(codec_, "L16");
    codec_.pltype = -1;
    codec_.plfreq = static_cast<int32_t>(row.freq);
    codec_.pacsize = row.pacsize;
    codec_.channels = 1;
    codec_.rate = row.rate;
    codecId_ = row.number;
  }
}

// Raw PCM has no header, so the caller has to supply the frequency. The points are stored for the
// restarts in ReadPCMData, which call this method again after rewinding.
int32_t ModuleFileUtility::InitPCMReading(InStream& pcm, uint32_t start, uint32_t stop,
                                          uint32_t freqInHz) {
  Trace::Add(kLevelInfo, kModuleFile, id_,
             "ModuleFileUtility::InitPCMReading(pcm= 0x%p, start=%u, stop=%u, freq=%u)",
             static_cast<void*>(&pcm), start, stop, freqInHz);
  playoutPositionMs_ = 0;
  startPointInMs_ = start;
  stopPointInMs_ = stop;
  reading_ = false;
  if (freqInHz != 8000 && freqInHz != 16000 && freqInHz != 32000) return -1;
  SetPcmCodecInfo(freqInHz);
  // Two bytes per sample for 10 ms: 160, 320 or 640 bytes. The frequency test above keeps this
  // within the scratch buffer of 640.
  readSizeBytes_ = codec_.plfreq * 2 / 100;
  uint8_t scratch[kMaxPcmBlock];
  // Skips whole blocks, so a start of 25 ends at position 30. A file that ends before the start
  // point fails with reading_ still false.
  while (playoutPositionMs_ < start) {
    if (pcm.Read(scratch, readSizeBytes_) < readSizeBytes_) return -1;
    playoutPositionMs_ += 10;
  }
  reading_ = true;
  return 0;
}

// Delivers one 10 ms block and loops like the WAV path, but joins the end to the beginning: a
// partial last block is kept and completed from the start point.
int32_t ModuleFileUtility::ReadPCMData(InStream& pcm, int8_t* outData, uint32_t bufSize) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::ReadPCMData(pcm= 0x%p, outData= 0x%p, bufSize= %u)",
             static_cast<void*>(&pcm), static_cast<void*>(outData), bufSize);
  if (outData == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "buffer NULL");
    return -1;
  }
  const uint32_t bytesRequested = static_cast<uint32_t>(readSizeBytes_);
  // readSizeBytes_ is 0 until a reading Init call has set it, and a request for 0 bytes is
  // refused.
  if (bufSize < bytesRequested || bytesRequested == 0) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "ReadPCMData: buffer not long enough for a 10ms frame.");
    return -1;
  }
  int bytesRead = pcm.Read(outData, static_cast<int>(bytesRequested));
  if (bytesRead < 0) return -1;
  // If 100 of 320 bytes were left, the other 220 are read from the start point. When the stream
  // cannot be rewound or completed, the first 100 bytes are still returned and reading_ is
  // cleared.
  if (static_cast<uint32_t>(bytesRead) < bytesRequested) {
    bool rewound = false;
    if (pcm.Rewind() != 0) {
      reading_ = false;
    } else if (InitPCMReading(pcm, startPointInMs_, stopPointInMs_,
                              static_cast<uint32_t>(codec_.plfreq)) != 0) {
      reading_ = false;
    } else {
      rewound = true;
      const int missing = static_cast<int>(bytesRequested) - bytesRead;
      const int more = pcm.Read(outData + bytesRead, missing);
      if (more == missing) {
        bytesRead = static_cast<int>(bytesRequested);
      } else {
        reading_ = false;
      }
    }
    if (rewound && bytesRead == 0) {
      Trace::Add(kLevelError, kModuleFile, id_, "ReadPCMData: Failed to rewind audio file.");
      return -1;
    }
  }
  // Reached when the file ended exactly on a block boundary and could not be restarted.
  if (bytesRead == 0) {
    Trace::Add(kLevelStream, kModuleFile, id_, "ReadPCMData: end of file");
    return -1;
  }
  playoutPositionMs_ += 10;
  // A stop of 0 disables this. Restarting right after the block that reaches the stop point makes
  // the next call begin at the start point.
  if (stopPointInMs_ > 0 && playoutPositionMs_ >= stopPointInMs_ && pcm.Rewind() == 0) {
    if (InitPCMReading(pcm, startPointInMs_, stopPointInMs_,
                       static_cast<uint32_t>(codec_.plfreq)) != 0) {
      reading_ = false;
    }
  }
  return bytesRead;
}

// The stream goes unused because raw PCM has no header to write.
int32_t ModuleFileUtility::InitPCMWriting(OutStream&, uint32_t freqInHz) {
  SetPcmCodecInfo(freqInHz);
  if (codecId_ != kCodecL16_8Khz && codecId_ != kCodecL16_16kHz && codecId_ != kCodecL16_32Khz) {
    Trace::Add(kLevelError, kModuleFile, id_, "CodecInst is not 8KHz PCM or 16KHz PCM!");
    return -1;
  }
  writing_ = true;
  bytesWritten_ = 0;
  return 0;
}

int32_t ModuleFileUtility::WritePCMData(OutStream& out, const int8_t* buffer, uint32_t dataLength) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::WritePCMData(out= 0x%p, buf= 0x%p, dataLen= %u)",
             static_cast<void*>(&out), static_cast<const void*>(buffer), dataLength);
  if (buffer == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "buffer NULL");
    return -1;
  }
  if (!out.Write(buffer, static_cast<int>(dataLength))) return -1;
  bytesWritten_ += dataLength;
  return static_cast<int32_t>(dataLength);
}

// Maps a codec to its file number and adopts it in codec_. The number is cleared first, so L16 at
// a rate not listed, such as 48000, stays without one and is refused. codec_ changes only on
// success.
int32_t ModuleFileUtility::SetFileCodecNumber(const CodecInst& codecInst) {
  codecId_ = kCodecNoCodec;
  if (NameIs(codecInst, "PCMU")) {
    codecId_ = kCodecPcmu;
  } else if (NameIs(codecInst, "PCMA")) {
    codecId_ = kCodecPcma;
  } else if (NameIs(codecInst, "L16")) {
    if (codecInst.plfreq == 8000) codecId_ = kCodecL16_8Khz;
    if (codecInst.plfreq == 16000) codecId_ = kCodecL16_16kHz;
    if (codecInst.plfreq == 32000) codecId_ = kCodecL16_32Khz;
  }
  if (codecId_ == kCodecNoCodec) return -1;
  codec_ = codecInst;
  return 0;
}

// Copies out the description that the last Init call left in codec_; it is offered while either
// reading or writing.
int32_t ModuleFileUtility::codec_info(CodecInst& codecInst) {
  Trace::Add(kLevelStream, kModuleFile, id_, "ModuleFileUtility::codec_info(codecInst= 0x%p)",
             static_cast<void*>(&codecInst));
  if (!reading_ && !writing_) {
    Trace::Add(kLevelError, kModuleFile, id_, "CodecInst: not currently reading audio file!");
    return -1;
  }
  codecInst = codec_;
  return 0;
}

// Advances by 10 with each block and falls back to the start position when playback loops; 0 when
// nothing is being read.
uint32_t ModuleFileUtility::PlayoutPosition() {
  Trace::Add(kLevelStream, kModuleFile, id_, "ModuleFileUtility::PlayoutPosition()");
  return reading_ ? playoutPositionMs_ : 0;
}

// Opens the file by itself, apart from any stream in use. A WAV query does run ReadWavHeader,
// though, and so replaces wavFormat_, dataSize_, headerBytes_ and readSizeBytes_, which block
// reads share.
int32_t ModuleFileUtility::FileDurationMs(const char* fileName, MediaFileFormat fileFormat,
                                          uint32_t) {
  if (fileName == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "filename NULL");
    return -1;
  }
  struct stat fileStat {};
  if (stat(fileName, &fileStat) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "failed to retrieve file size with stat!");
    return -1;
  }
  std::unique_ptr<FileWrapper> in(FileWrapper::Create());
  if (in == nullptr) {
    Trace::Add(kLevelMemory, kModuleFile, id_, "failed to create InStream object!");
    return -1;
  }
  if (in->OpenFile(fileName, /*readOnly=*/true, /*loop=*/false, /*text=*/false) == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "failed to open file %s!", fileName);
    return -1;
  }
  const uint64_t size = static_cast<uint64_t>(fileStat.st_size);
  // Formats whose duration cannot be determined leave this at -1, which becomes the result.
  int64_t time = -1;
  switch (fileFormat) {
    case MediaFileFormat::Wav: {
      if (ReadWavHeader(*in) == -1) {
        Trace::Add(kLevelError, kModuleFile, id_, "failed to read WAV file header!");
        break;
      }
      // The data chunk counts, as far as the file holds it.
      const uint64_t present = size > headerBytes_ ? size - headerBytes_ : 0;
      const uint64_t data = std::min<uint64_t>(dataSize_, present);
      // 32000 bytes a second make 32 per millisecond, so 320000 bytes last 10000 ms. The division
      // truncates, and an average below 1000 gives 0, which is answered as duration 0 instead of
      // dividing by it.
      const int64_t bytesPerMs = wavFormat_.nAvgBytesPerSec / 1000;
      time = bytesPerMs <= 0 ? 0 : static_cast<int64_t>(data) / bytesPerMs;
      break;
    }
    case MediaFileFormat::Compressed: {
      char c = 0;
      int count = 0;
      // Looks for a line end within the first 64 characters at most, so a file without one is not
      // read through. The outcome affects only the trace; the duration stays -1.
      while (c != '\n') {
        if (in->Read(&c, 1) != 1 || ++count >= 64) break;
      }
      if (c == '\n' && count < 64) {
        Trace::Add(kLevelError, kModuleFile, id_, "cannot determine duration of Pre-Encoded file!");
      }
      break;
    }
    case MediaFileFormat::PreEncoded:
      Trace::Add(kLevelError, kModuleFile, id_, "cannot determine duration of Pre-Encoded file!");
      break;
    case MediaFileFormat::Pcm16kHz:
      // 16000 samples of 2 bytes a second are 32 bytes per millisecond: 64000 bytes last 2000 ms.
      // The 8 kHz case uses 16.
      time = static_cast<int64_t>(size / 32);
      break;
    case MediaFileFormat::Pcm8kHz:
      time = static_cast<int64_t>(size / 16);
      break;
    default:
      Trace::Add(kLevelError, kModuleFile, id_, "unsupported file format %d!",
                 static_cast<int>(fileFormat));
      break;
  }
  in->CloseFile();
  // Durations beyond the 32-bit range are capped at INT32_MAX, while -1 passes through unchanged.
  return static_cast<int32_t>(std::min<int64_t>(time, INT32_MAX));
}

}  // namespace tessaromedia
