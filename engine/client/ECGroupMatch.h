#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The parameters of a public group search: type 1 an exact group id, 2 a part of a name; 0 is
// not set and becomes 2 when the search is made (written back into the object). A plain value;
// one thread at a time.
class ECGroupMatch {
 public:
  uint64_t searchType = 0;
  std::optional<std::string> keywords;
};
