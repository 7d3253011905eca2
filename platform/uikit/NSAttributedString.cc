/*
 * Keeps the attributes of a text as ordered runs that cover it from 0 to its length without gaps,
 * counted in UTF-16 units. An edit over a range clamps the range, cuts the runs at both ends with
 * splitAt, changes the runs between the two returned indexes, and calls coalesce to join equal
 * neighbours. The text, its stored length and the runs describe the same content, so an edit that
 * changes one has to bring the others along before it returns.
 */
#include "platform/uikit/NSAttributedString.h"

#include <algorithm>

#include "platform/uikit/internal/Utf16.h"

std::string NSStringFromRange(NSRange range) {
  return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

// Tests whether a field is present, not whether it is zero: NSUnderlineStyleNone or a kern of 0 in
// `other` still overrides the value here. An absent field changes nothing, so merging cannot clear
// an attribute.
void NSTextAttributes::merge(const NSTextAttributes& other) {
  if (other.font) font = other.font;
  if (other.foregroundColor) foregroundColor = other.foregroundColor;
  if (other.backgroundColor) backgroundColor = other.backgroundColor;
  if (other.paragraphStyle) paragraphStyle = other.paragraphStyle;
  if (other.underlineStyle) underlineStyle = other.underlineStyle;
  if (other.strikethroughStyle) strikethroughStyle = other.strikethroughStyle;
  if (other.kern) kern = other.kern;
  if (other.link) link = other.link;
}

// text_ is declared before length_, so it is already filled when its units are counted; swapping
// the two members would count an empty string.
NSAttributedString::NSAttributedString(std::string text, NSTextAttributes attributes)
    : text_(std::move(text)), length_(platform::uikit::utf16Length(text_)) {
  // An empty text gets no run, and the given attributes are dropped with it.
  if (length_ > 0) runs_.push_back(Run{NSMakeRange(0, length_), std::move(attributes)});
}

// A run holds its first position but not its end. A location at or past the end of the text
// therefore matches no run and gives empty attributes with the range {NSNotFound, 0}.
NSTextAttributes NSAttributedString::attributesAtIndex(uint64_t location,
                                                       NSRange* effectiveRange) const {
  for (const Run& run : runs_) {
    if (location >= run.range.location && location < NSMaxRange(run.range)) {
      if (effectiveRange) *effectiveRange = run.range;
      return run.attributes;
    }
  }
  if (effectiveRange) *effectiveRange = NSMakeRange(NSNotFound, 0);
  return {};
}

// Intersects each run with the clamped range and shifts the overlap so that the result starts at
// 0. With runs {0, 2}, {2, 2}, {4, 2} and the range {3, 2}, the result has the runs {0, 1} and {1,
// 1}.
NSAttributedString NSAttributedString::attributedSubstringFromRange(NSRange range) const {
  range = clampedRange(range);
  NSAttributedString result;
  result.text_ = platform::uikit::utf16Substring(text_, range);
  result.length_ = range.length;
  for (const Run& run : runs_) {
    uint64_t begin = std::max(run.range.location, range.location);
    uint64_t end = std::min(NSMaxRange(run.range), NSMaxRange(range));
    if (begin >= end) continue;
    result.runs_.push_back(Run{NSMakeRange(begin - range.location, end - begin), run.attributes});
  }
  return result;
}

NSRange NSAttributedString::clampedRange(NSRange range) const {
  uint64_t begin = std::min(range.location, length_);
  // The length is capped before the addition so that a huge one cannot wrap around. In a text of 6
  // units {2, 100} becomes {2, 4}, and {9, 1} becomes the empty {6, 0}.
  uint64_t end = std::min(range.location + std::min(range.length, length_), length_);
  return NSMakeRange(begin, std::max(begin, end) - begin);
}

size_t NSAttributedString::splitAt(uint64_t location) {
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    // A run that already starts here needs no cut, which keeps empty runs from arising. A location
    // at the end of the text falls through to runs_.size(), usable as an end index.
    if (run.range.location == location) return i;
    if (location > run.range.location && location < NSMaxRange(run.range)) {
      Run tail{NSMakeRange(location, NSMaxRange(run.range) - location), run.attributes};
      run.range.length = location - run.range.location;
      runs_.insert(runs_.begin() + static_cast<ptrdiff_t>(i) + 1, std::move(tail));
      return i + 1;
    }
  }
  return runs_.size();
}

// Adds up lengths without looking at locations, so the runs must be in order and adjacent when
// this is called.
void NSAttributedString::coalesce() {
  std::vector<Run> merged;
  for (Run& run : runs_) {
    if (run.range.length == 0) continue;
    if (!merged.empty() && merged.back().attributes == run.attributes) {
      merged.back().range.length += run.range.length;
    } else {
      merged.push_back(std::move(run));
    }
  }
  runs_ = std::move(merged);
}

void NSMutableAttributedString::addAttributes(const NSTextAttributes& attributes, NSRange range) {
  range = clampedRange(range);
  if (range.length == 0) return;
  // The start is split first: the later cut at the end inserts behind `first` and leaves that
  // index valid. For one run {0, 6} and the range {2, 2}, the splits return 1 and 2, and only the
  // run {2, 2} is changed.
  size_t first = splitAt(range.location);
  size_t last = splitAt(NSMaxRange(range));
  for (size_t i = first; i < last; ++i) runs_[i].attributes.merge(attributes);
  coalesce();
}

// Overwrites the whole set, so fields absent from `attributes` are cleared in the range, where
// addAttributes would keep them.
void NSMutableAttributedString::setAttributes(const NSTextAttributes& attributes, NSRange range) {
  range = clampedRange(range);
  if (range.length == 0) return;
  size_t first = splitAt(range.location);
  size_t last = splitAt(NSMaxRange(range));
  for (size_t i = first; i < last; ++i) runs_[i].attributes = attributes;
  coalesce();
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
  for (const Run& run : other.runs()) {
    // Shifts by the old length, so length_ may grow only after this loop.
    runs_.push_back(Run{NSMakeRange(run.range.location + length_, run.range.length),
                        run.attributes});
  }
  text_ += other.string();
  length_ += other.length();
  coalesce();
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const std::string& text) {
  range = clampedRange(range);
  uint64_t inserted = platform::uikit::utf16Length(text);
  // The new text takes the attributes of the first replaced character (or of the one before).
  NSTextAttributes attributes;
  // Read before the runs are erased below. In an empty text there is no character to copy from,
  // and the new text gets no attributes.
  if (length_ > 0) {
    uint64_t from = range.length > 0 || range.location == 0 ? range.location : range.location - 1;
    attributes = attributesAtIndex(std::min(from, length_ - 1), nullptr);
  }
  // For a plain insertion both calls return the same index, so nothing is erased and the new run
  // goes in at that place.
  size_t first = splitAt(range.location);
  size_t last = splitAt(NSMaxRange(range));
  runs_.erase(runs_.begin() + static_cast<ptrdiff_t>(first),
              runs_.begin() + static_cast<ptrdiff_t>(last));
  for (size_t i = first; i < runs_.size(); ++i) {
    // These runs start at or after the end of the replaced range, so subtracting first cannot go
    // below zero. Replacing {1, 1} in "abc" with "XYZ" moves the run of "c" from 2 to 2 - 1 + 3 =
    // 4.
    runs_[i].range.location = runs_[i].range.location - range.length + inserted;
  }
  if (inserted > 0) {
    runs_.insert(runs_.begin() + static_cast<ptrdiff_t>(first),
                 Run{NSMakeRange(range.location, inserted), attributes});
  }
  text_ = platform::uikit::utf16Replace(text_, range, text);
  length_ = length_ - range.length + inserted;
  coalesce();
}

void NSMutableAttributedString::deleteCharactersInRange(NSRange range) {
  replaceCharactersInRange(range, "");
}
