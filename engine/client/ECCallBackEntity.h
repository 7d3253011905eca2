#pragma once

#include <string>

// A two-way call-back: the server calls both numbers and connects them. A plain value; one
// thread at a time.
class ECCallBackEntity {
 public:
  std::string src;         // the calling party; required
  std::string dest;        // the called party; required
  std::string srcSerNum;   // shown on the calling party's phone; may be empty
  std::string destSerNum;  // shown on the called party's phone; may be empty
};
