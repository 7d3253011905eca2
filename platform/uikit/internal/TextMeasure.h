#pragma once

#include <cstdint>
#include <string_view>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/internal/TextLayout.h"

namespace platform::uikit {

// What a TextLayout of the same arguments reports, without the layout where it can be helped.
struct TextMeasure {
  CGSize size;
  int64_t lineCount = 0;
};

// The size and line count of `text` laid out as TextLayout does. Texts whose only attributes are
// a font and colours (every label's and measuring call's plain text) are remembered per thread,
// so that a list re-filling its rows with texts seen before lays none of them out again; the
// result is the layout's own, bit for bit. Main thread only (each thread keeps its own).
TextMeasure measureText(const NSAttributedString& text, const NSTextAttributes& defaults,
                        const TextBox& box);

// The same for a text without attributes of its own, drawn with `attributes` (what
// measureText(NSAttributedString(text), attributes, box) gives); a remembered size is found
// without copying the text.
TextMeasure measurePlainText(std::string_view text, const NSTextAttributes& attributes,
                             const TextBox& box);

// The same for a text drawn in `font` with at most colours besides (a label's plain text): the
// attributes are made only when the text has to be laid out.
TextMeasure measurePlainText(std::string_view text, const UIFont& font, const TextBox& box);

// How many measurements are remembered before all are forgotten.
inline constexpr size_t kRememberedMeasures = 4096;

}  // namespace platform::uikit
