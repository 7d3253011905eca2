// Feeds arbitrary bytes to the registration's name-field rule (as the field's text after an
// edit, with any remembered length) and to the platform's capitalisation: no input may crash
// them or make them read outside the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/shell/MineMessageViewController.h"
#include "platform/foundation/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int64_t length = static_cast<int8_t>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char* prefix :
       {MineMessageViewController::kGivenNamePrefix, MineMessageViewController::kSurnamePrefix}) {
    std::string shown = MineMessageViewController::nameFieldText(text, prefix, length);
    shown = MineMessageViewController::nameFieldText(shown + text, prefix, length);
    (void)MineMessageViewController::nameOf(shown);
    (void)MineMessageViewController::nameOf(text);
  }
  (void)platform::Text::capitalizedString(text);
  return 0;
}
