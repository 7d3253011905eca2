// Feeds arbitrary bytes as text to the index letter, the whole-text pinyin conversion, the
// GB 18030 byte walk itself and the phone-number cleaning: no input may crash them or make them
// read outside the text, and the index letter is always one letter or "#".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/KCPinyinHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-sized copy, so that a read past the end is caught.
  auto bytes = std::make_unique<char[]>(size);
  std::copy(data, data + size, bytes.get());
  const std::string_view view(bytes.get(), size);
  const std::string text(view);

  if (std::optional<std::string> letter = KCPinyinHelper::quickConvert(text)) {
    const char c = (*letter)[0];
    if (letter->size() != 1 || !((c >= 'A' && c <= 'Z') || c == '#')) std::abort();
  } else if (!text.empty()) {
    std::abort();
  }
  std::string initials;
  std::string full;
  KCPinyinHelper::convertFromChineseToPinyin(text, &initials, &full);
  if (initials.size() > full.size()) std::abort();
  std::string walkedInitials;
  std::string walkedFull;
  KCPinyinHelper::walkGb18030(view, walkedInitials, walkedFull);
  if (AddressBookManager::cleanPhoneNumber(view).size() > size) std::abort();
  return 0;
}
