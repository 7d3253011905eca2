#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The JSON envelope of an application-server reply, as every caller reads it from the bytes its
// success block receives. Main thread, like its callers.
struct PostDataReply {
  bool success = false;            // "success": true/false or a number (non-zero is true)
  nlohmann::json rows;             // the payload: an object, an array or a single value; null when absent
  std::string message;             // the server's text for the user; "" when absent or not text
  std::optional<int64_t> total;    // records of a paged list
  std::optional<int64_t> flg;      // failure reason of a booking reply

  // The envelope of `bytes`; nothing when they are not a JSON object. A caller treats nothing
  // like a failed request: it shows its failure and stores nothing.
  static std::optional<PostDataReply> parse(const std::string& bytes);
};
