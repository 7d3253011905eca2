#include "platform/uikit/internal/TextMeasure.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::uikit {
namespace {

// Everything a plain text's layout size depends on: the text, the face and size (the family is
// always the drawing family) and the box. Colours do not move a glyph. Looked up by a key viewing
// the caller's text; the remembered keys own theirs.
template <class Text>
struct Key {
  Text text;
  CGFloat pointSize = 0;
  bool bold = false;
  bool italic = false;
  CGFloat width = 0;
  CGFloat maxHeight = 0;
  int64_t numberOfLines = 0;
  NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
  NSTextAlignment alignment = NSTextAlignmentNatural;
};
using MeasureKey = Key<std::string>;
using MeasureKeyView = Key<std::string_view>;

MeasureKeyView keyFor(std::string_view text, const UIFont& font, const TextBox& box) {
  return MeasureKeyView{text,         font.pointSize(), font.isBold(),     font.isItalic(),
                        box.width,    box.maxHeight,    box.numberOfLines, box.lineBreakMode,
                        box.alignment};
}

MeasureKeyView keyFor(std::string_view text, const NSTextAttributes& defaults, const TextBox& box) {
  // Read in place: a copy of the font would copy its name.
  static const UIFont kDefaultFont;
  return keyFor(text, defaults.font ? *defaults.font : kDefaultFont, box);
}

// Hashes a few words per key: a label's text is short, and the general string hash with five
// combining steps after it cost more than the lookup it serves.
struct MeasureKeyHash {
  using is_transparent = void;
  static constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
  static uint64_t add(uint64_t hash, uint64_t word) {
    return (std::rotl(hash, 5) ^ word) * kMultiplier;
  }
  static uint64_t load(const char* at, size_t size) {
    uint64_t word = 0;
    std::memcpy(&word, at, size);
    return word;
  }
  // The text eight bytes at a time; a shorter tail by two overlapping loads, so that no load
  // reads past the end and every byte counts.
  static uint64_t addText(uint64_t hash, std::string_view text) {
    const char* at = text.data();
    size_t left = text.size();
    for (; left >= 8; left -= 8, at += 8) hash = add(hash, load(at, 8));
    if (left >= 4) return add(hash, load(at, 4) << 32 | load(at + left - 4, 4));
    if (left > 0) {
      return add(hash, uint64_t(uint8_t(at[0])) << 16 | uint64_t(uint8_t(at[left / 2])) << 8 |
                           uint8_t(at[left - 1]));
    }
    return hash;
  }
  // A number's bits, read in place; both zeros alike, as they compare equal.
  static uint64_t bits(CGFloat value) { return value == 0 ? 0 : std::bit_cast<uint64_t>(value); }
  template <class Text>
  size_t operator()(const Key<Text>& key) const {
    uint64_t hash = addText(key.text.size(), key.text);
    hash = add(hash, bits(key.pointSize));
    hash = add(hash, bits(key.width));
    hash = add(hash, bits(key.maxHeight));
    hash = add(hash, static_cast<uint64_t>(key.numberOfLines) << 16 |
                         static_cast<uint64_t>(key.lineBreakMode) << 8 |
                         static_cast<uint64_t>(key.alignment) << 2 | (key.bold ? 1u : 0u) |
                         (key.italic ? 2u : 0u));
    // The table takes the remainder by a prime: fold the well-mixed high bits in.
    return static_cast<size_t>(hash ^ hash >> 32);
  }
};

struct MeasureKeyEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const Key<A>& a, const Key<B>& b) const {
    return std::string_view(a.text) == std::string_view(b.text) && a.pointSize == b.pointSize &&
           a.bold == b.bold && a.italic == b.italic && a.width == b.width &&
           a.maxHeight == b.maxHeight && a.numberOfLines == b.numberOfLines &&
           a.lineBreakMode == b.lineBreakMode && a.alignment == b.alignment;
  }
};

// Attributes that change where glyphs go, beyond the font.
bool shapesText(const NSTextAttributes& attributes) {
  return attributes.paragraphStyle || attributes.underlineStyle || attributes.strikethroughStyle ||
         attributes.kern;
}

bool isPlain(const NSAttributedString& text, const NSTextAttributes& defaults) {
  if (shapesText(defaults)) return false;
  for (const NSAttributedString::Run& run : text.runs()) {
    if (run.attributes.font || shapesText(run.attributes)) return false;
  }
  return true;
}

using RememberedSizes =
    std::unordered_map<MeasureKey, TextMeasure, MeasureKeyHash, MeasureKeyEqual>;

RememberedSizes& rememberedSizes() {
  thread_local RememberedSizes sizes;
  return sizes;
}

// The remembered size of a plain text, else `layOut`'s, then remembered.
template <class LayOut>
TextMeasure remembered(const MeasureKeyView& key, const LayOut& layOut) {
  RememberedSizes& sizes = rememberedSizes();
  if (auto found = sizes.find(key); found != sizes.end()) return found->second;
  const TextLayout layout = layOut();
  const TextMeasure measure{layout.size(), layout.lineCount()};
  if (sizes.size() >= kRememberedMeasures) sizes.clear();
  sizes.emplace(MeasureKey{std::string(key.text), key.pointSize, key.bold, key.italic, key.width,
                           key.maxHeight, key.numberOfLines, key.lineBreakMode, key.alignment},
                measure);
  return measure;
}

}  // namespace

TextMeasure measureText(const NSAttributedString& text, const NSTextAttributes& defaults,
                        const TextBox& box) {
  if (!isPlain(text, defaults)) {
    TextLayout layout(text, defaults, box);
    return {layout.size(), layout.lineCount()};
  }
  return remembered(keyFor(text.string(), defaults, box),
                    [&] { return TextLayout(text, defaults, box); });
}

TextMeasure measurePlainText(std::string_view text, const NSTextAttributes& attributes,
                             const TextBox& box) {
  if (shapesText(attributes))
    return measureText(NSAttributedString(std::string(text)), attributes, box);
  return remembered(keyFor(text, attributes, box), [&] {
    return TextLayout(NSAttributedString(std::string(text)), attributes, box);
  });
}

TextMeasure measurePlainText(std::string_view text, const UIFont& font, const TextBox& box) {
  return remembered(keyFor(text, font, box), [&] {
    NSTextAttributes attributes;
    attributes.font = font;
    return TextLayout(NSAttributedString(std::string(text)), attributes, box);
  });
}

}  // namespace platform::uikit
