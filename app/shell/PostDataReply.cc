/*
 * Turns reply bytes into a typed envelope, field by field. Only bytes that are not a JSON object
 * reject the whole reply; a missing or mistyped field just keeps its default.
 */
#include "app/shell/PostDataReply.h"

#include <cstdint>
#include <utility>

#include "platform/foundation/JSON.h"

namespace {

std::optional<int64_t> integerField(const nlohmann::json& envelope, const char* key) {
  auto found = envelope.find(key);
  if (found == envelope.end() || !found->is_number()) return std::nullopt;
  // The fraction is cut off, so 41.9 gives 41. The bounds stay below 2^63, about 9.22e18, because
  // casting a larger double is undefined.
  if (found->is_number_float()) {
    double value = found->get<double>();
    // Out of range (or not a number) is no usable count.
    if (!(value >= -9.2e18 && value <= 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (found->is_number_unsigned()) {
    uint64_t value = found->get<uint64_t>();
    // A larger value would come out negative after the cast.
    if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  return found->get<int64_t>();
}

}  // namespace

std::optional<PostDataReply> PostDataReply::parse(const std::string& bytes) {
  std::optional<nlohmann::json> parsed = platform::JSON::parse(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  nlohmann::json& envelope = *parsed;
  PostDataReply reply;
  auto success = envelope.find("success");
  if (success != envelope.end()) {
    if (success->is_boolean()) {
      reply.success = success->get<bool>();
    } else if (success->is_number()) {
      reply.success = success->get<double>() != 0;
    }
  }
  auto rows = envelope.find("rows");
  // The key stays in the envelope with a moved-from value, so the lookups below still work.
  if (rows != envelope.end()) reply.rows = std::move(*rows);  // the envelope is ours alone
  auto message = envelope.find("message");
  if (message != envelope.end() && message->is_string()) reply.message = message->get<std::string>();
  reply.total = integerField(envelope, "total");
  reply.flg = integerField(envelope, "flg");
  return reply;
}
