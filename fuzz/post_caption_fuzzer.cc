// Feeds arbitrary bytes to the photo post's caption rule: the cut to 140 UTF-16 units and the
// Chinese-character test. No input may crash them; the cut is a prefix of the text, never longer
// than the limit, and cutting again changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/feed/IssueTrendsEditViewController.h"
#include "app/shell/Helper.h"
#include "platform/foundation/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string cut = IssueTrendsEditViewController::cutCaption(text);
  if (text.compare(0, cut.size(), cut) != 0) std::abort();
  if (platform::Text::utf16Length(cut) > IssueTrendsEditViewController::kMaxCaptionUnits) {
    std::abort();
  }
  if (IssueTrendsEditViewController::cutCaption(cut) != cut) std::abort();
  (void)Helper::testChineseIsTrue(text);
  (void)Helper::testChineseIsTrue(cut);
  (void)Helper::isBlankString(cut);
  return 0;
}
