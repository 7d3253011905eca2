#include "platform/uikit/internal/TextMeasure.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace platform::uikit {
namespace {

// Everything a plain text's layout size depends on: the text, the face and size (the family is
// always the drawing family) and the box. Colours do not move a glyph.
struct MeasureKey {
  std::string text;
  CGFloat pointSize = 0;
  bool bold = false;
  bool italic = false;
  CGFloat width = 0;
  CGFloat maxHeight = 0;
  int64_t numberOfLines = 0;
  NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
  NSTextAlignment alignment = NSTextAlignmentNatural;

  bool operator==(const MeasureKey&) const = default;
};

struct MeasureKeyHash {
  size_t operator()(const MeasureKey& key) const {
    size_t hash = std::hash<std::string>()(key.text);
    auto mix = [&hash](size_t value) {
      hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    };
    mix(std::hash<CGFloat>()(key.pointSize));
    mix(std::hash<CGFloat>()(key.width));
    mix(std::hash<CGFloat>()(key.maxHeight));
    mix(std::hash<int64_t>()(key.numberOfLines));
    mix(static_cast<size_t>(key.lineBreakMode) << 3 | static_cast<size_t>(key.alignment) << 1 |
        (key.bold ? 1u : 0u) | (key.italic ? 1u << 8 : 0u));
    return hash;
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

}  // namespace

TextMeasure measureText(const NSAttributedString& text, const NSTextAttributes& defaults,
                        const TextBox& box) {
  if (!isPlain(text, defaults)) {
    TextLayout layout(text, defaults, box);
    return {layout.size(), layout.lineCount()};
  }
  thread_local std::unordered_map<MeasureKey, TextMeasure, MeasureKeyHash> remembered;
  const UIFont font = defaults.font.value_or(UIFont());
  MeasureKey key{text.string(), font.pointSize(),  font.isBold(),     font.isItalic(), box.width,
                 box.maxHeight, box.numberOfLines, box.lineBreakMode, box.alignment};
  if (auto found = remembered.find(key); found != remembered.end()) return found->second;
  TextLayout layout(text, defaults, box);
  const TextMeasure measure{layout.size(), layout.lineCount()};
  if (remembered.size() >= kRememberedMeasures) remembered.clear();
  remembered.emplace(std::move(key), measure);
  return measure;
}

}  // namespace platform::uikit
