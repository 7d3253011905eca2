/*
 * Turns the text of a picture list into Picture records, stopping at the first line that cannot be
 * read. parse cuts the text into lines and counts them, and parseLine takes each line apart from
 * left to right: name, source, size, then options in any order until the words run out. The
 * helpers work on string_views into the caller's text, and what a Picture keeps is copied into
 * strings, so the result outlives that text.
 */
#include "apps/artwork/ArtworkList.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace {

// The whole text has to be a number: "24pt" fails because from_chars stops before the "p".
bool parseNumber(std::string_view text, double* value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// "30.5x40" splits at the first 'x' into 30.5 and 40. The range checks turn down zero and negative
// sides, and also "nan" and "inf", which from_chars accepts.
bool parseSize(std::string_view text, ArtworkList::Size* size) {
  size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  return parseNumber(text.substr(0, x), &size->width) &&
         parseNumber(text.substr(x + 1), &size->height) && size->width > 0 && size->height > 0 &&
         size->width <= 4096 && size->height <= 4096;
}

bool isColour(std::string_view word) {
  if (word.size() != 7 || word[0] != '#') return false;
  for (char c : word.substr(1)) {
    // isxdigit is undefined for negative values, which a plain char of a UTF-8 text can have,
    // hence the cast.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // '\r' is dropped at the end only, which lets lists with CRLF line ends parse.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The next word of `rest`, taken off it.
std::string_view nextWord(std::string_view& rest) {
  // Leading blanks go first, so an empty word means that nothing is left; parseLine's option loop
  // ends on that.
  rest = trimmed(rest);
  size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return word;
}

// Reads one line's picture; the reason when it cannot.
std::optional<std::string> parseLine(std::string_view line, ArtworkList::Picture* picture) {
  // Splits at the first '=' with a space on both sides, so a name may hold spaces or a bare '=',
  // as in "a=b = c.svg 1x1".
  size_t equals = line.find(" = ");
  if (equals == std::string_view::npos) return "no ' = '";
  picture->name = std::string(trimmed(line.substr(0, equals)));
  if (picture->name.size() > 4 && picture->name.ends_with(".png")) {
    picture->name.resize(picture->name.size() - 4);
  }
  if (picture->name.empty() || picture->name.find('/') != std::string::npos) {
    return "no usable name";
  }
  std::string_view rest = line.substr(equals + 3);
  picture->source = std::string(nextWord(rest));
  if (!picture->source.ends_with(".svg") || picture->source.find('/') != std::string::npos) {
    return "the source is no SVG file beside the list";
  }
  if (!parseSize(nextWord(rest), &picture->size)) return "no size WIDTHxHEIGHT";
  for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
    if (isColour(word)) {
      picture->colour = std::string(word);
    } else if (word == "stretch") {
      picture->stretch = true;
    } else if (word == "drawn") {
      ArtworkList::Size drawn;
      if (!parseSize(nextWord(rest), &drawn)) return "'drawn' wants WIDTHxHEIGHT";
      picture->drawn = drawn;
    } else if (word == "turn") {
      double degrees = 0;
      if (!parseNumber(nextWord(rest), &degrees)) return "'turn' wants an angle";
      picture->turn = degrees;
    } else if (word == "label") {
      // Takes all that is left, spaces included, so label has to be the last option: in "label a
      // stretch" the text is "a stretch".
      std::string_view text = trimmed(rest);
      if (text.empty()) return "'label' wants a text";
      picture->label = std::string(text);
      break;
    } else {
      return "cannot read '" + std::string(word) + "'";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ArtworkList::Picture>> ArtworkList::parse(std::string_view text,
                                                                    std::string* error) {
  std::vector<Picture> pictures;
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank and comment lines count too, so the number in an error is the line's place in the
    // text.
    ++number;
    std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    Picture picture;
    if (auto reason = parseLine(content, &picture)) {
      if (error) *error = "line " + std::to_string(number) + ": " + *reason;
      return std::nullopt;
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}
