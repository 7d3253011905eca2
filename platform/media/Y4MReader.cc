/*
 * Reads 4:2:0 pictures from a YUV4MPEG2 stream. Open hands out a reader only once ReadHeader has
 * accepted the sides and colour space, worked out the picture size and noted where the first frame
 * starts. ReadFrame then takes one picture per call and goes back to that place when no whole
 * frame follows, so the stream must be able to seek.
 */
#include "platform/media/Y4MReader.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/media/I420Size.h"

namespace platform::media {

namespace {

constexpr char kStreamMagic[] = "YUV4MPEG2";
constexpr char kFrameMagic[] = "FRAME";

// One header line without its newline; false when it is too long or the stream ends first.
bool ReadLine(std::istream& stream, std::string& line) {
  line.clear();
  for (;;) {
    const int c = stream.get();
    if (c == std::char_traits<char>::eof()) return false;
    if (c == '\n') return true;
    // Checked after the newline, so a line of exactly kMaxHeaderLine characters still passes.
    if (line.size() >= Y4MReader::kMaxHeaderLine) return false;
    line.push_back(static_cast<char>(c));
  }
}

// The whole text must be a number: "3x" and an empty text fail. "-3" parses, and ReadHeader's
// range check refuses it.
bool ParseInt(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool Is420(std::string_view colourSpace) {
  return colourSpace == "420" || colourSpace == "420jpeg" || colourSpace == "420mpeg2" ||
         colourSpace == "420paldv";
}

}  // namespace

std::unique_ptr<Y4MReader> Y4MReader::Open(std::unique_ptr<std::istream> stream) {
  if (!stream || !*stream) return nullptr;
  std::unique_ptr<Y4MReader> reader(new Y4MReader(std::move(stream)));
  if (!reader->ReadHeader()) return nullptr;
  return reader;
}

std::unique_ptr<Y4MReader> Y4MReader::OpenFile(const std::string& path) {
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!file->is_open()) return nullptr;
  return Open(std::move(file));
}

bool Y4MReader::ReadHeader() {
  std::string line;
  if (!ReadLine(*stream_, line)) return false;
  std::istringstream fields(line);
  std::string field;
  if (!(fields >> field) || field != kStreamMagic) return false;
  while (fields >> field) {
    // Extraction with >> yields at least one character, so substr(1) and field[0] are valid even
    // for a lone letter.
    const std::string_view value = std::string_view(field).substr(1);
    switch (field[0]) {
      case 'W':
        if (!ParseInt(value, width_)) return false;
        break;
      case 'H':
        if (!ParseInt(value, height_)) return false;
        break;
      case 'F': {
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos || !ParseInt(value.substr(0, colon), rateNumerator_) ||
            !ParseInt(value.substr(colon + 1), rateDenominator_)) {
          return false;
        }
        break;
      }
      case 'C':
        if (!Is420(value)) return false;
        break;
      default:
        break;  // interlacing, aspect and extensions do not change a 4:2:0 picture's bytes
    }
  }
  // Also refuses a header without W or H, as the side is then still 0.
  if (width_ < 1 || height_ < 1 || width_ > kMaxSide || height_ > kMaxSide) return false;
  frameSize_ = I420Size(width_, height_);
  firstFrame_ = stream_->tellg();
  return firstFrame_ != std::streampos(-1);
}

bool Y4MReader::ReadOneFrame(std::vector<uint8_t>& frame) {
  std::string line;
  // Only the start of the line is compared, so parameters after the marker are accepted and
  // ignored.
  if (!ReadLine(*stream_, line) || line.compare(0, sizeof(kFrameMagic) - 1, kFrameMagic) != 0) {
    return false;
  }
  // In pieces, so that a header promising a huge picture costs memory only as data comes.
  constexpr size_t kPiece = 1 << 20;
  std::vector<uint8_t> picture;
  while (picture.size() < frameSize_) {
    const size_t at = picture.size();
    const size_t piece = std::min(kPiece, frameSize_ - at);
    picture.resize(at + piece);
    stream_->read(reinterpret_cast<char*>(picture.data() + at),
                  static_cast<std::streamsize>(piece));
    // Returns before `frame` is assigned, which leaves the caller's picture as it was.
    if (static_cast<size_t>(stream_->gcount()) != piece) return false;
  }
  frame = std::move(picture);
  return true;
}

bool Y4MReader::ReadFrame(std::vector<uint8_t>& frame) {
  if (ReadOneFrame(frame)) return true;
  // At the end (or a broken frame): loop to the first.
  stream_->clear();
  stream_->seekg(firstFrame_);
  return ReadOneFrame(frame);
}

}  // namespace platform::media
