/*
 * Turns JSON texts into profile and presence objects, or into a JSON object whose members the
 * caller reads one by one. The texts go through object(), which rejects whatever is not a JSON
 * object without throwing. Numeric members then pass through integerOf, which accepts several JSON
 * types, so a number written as text still reads. No state is kept between calls.
 */
#include "engine/client/ClientAnswerDecoders.h"

#include <charconv>

#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECUserState.h"

namespace ClientAnswerDecoders {

namespace {

constexpr int64_t kSexFemale = 2;
constexpr int64_t kSexMale = 1;
constexpr int64_t kStateOnline = 1;

std::optional<nlohmann::json> object(const std::string& text) {
  // With exceptions off, a syntax error comes back as a discarded value, which the next line
  // catches.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Casts wrap rather than clamp: 18446744073709551615 read as int64_t gives -1.
template <typename Integer>
std::optional<Integer> integerOf(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<Integer>(value.get<uint64_t>());
  if (value.is_number_integer()) return static_cast<Integer>(value.get<int64_t>());
  if (value.is_number_float()) {
    const double real = value.get<double>();
    // Written so that NaN fails too; the bounds lie just inside the int64_t minimum and the
    // uint64_t maximum, which keeps the casts below defined. A fraction is dropped: 2.9 gives 2.
    if (!(real > -9.2e18 && real < 1.8e19)) return std::nullopt;
    return real < 0 ? static_cast<Integer>(static_cast<int64_t>(real))
                    : static_cast<Integer>(static_cast<uint64_t>(real));
  }
  if (value.is_boolean()) return static_cast<Integer>(value.get<bool>() ? 1 : 0);
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    Integer parsed = 0;
    // from_chars stops at the first non-digit, so "12ab" gives 12, while "", " 5" and "+5" fail,
    // as does a number out of range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return parsed;
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> loginAnswer(const std::string& text) { return object(text); }

uint64_t unsignedMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return 0;
  return integerOf<uint64_t>(*found).value_or(0);
}

int64_t integerMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return 0;
  return integerOf<int64_t>(*found).value_or(0);
}

std::string textMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return "";
  return found->get<std::string>();
}

std::optional<std::string> optionalTextMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::shared_ptr<ECPersonInfo> personInfo(const std::string& text) {
  auto info = std::make_shared<ECPersonInfo>();
  std::optional<nlohmann::json> parsed = object(text);
  // The object keeps its defaults here, so sex is not set to 1 as it is for "{}".
  if (!parsed) return info;
  info->nickName = textMember(*parsed, "nickname");
  info->birth = textMember(*parsed, "birth");
  info->sign = textMember(*parsed, "sign");
  info->version = unsignedMember(*parsed, "version");
  auto sex = parsed->find("sex");
  // An unreadable value is not female: an empty optional compares unequal to 2.
  const bool female = sex != parsed->end() && integerOf<int64_t>(*sex) == kSexFemale;
  info->sex = female ? kSexFemale : kSexMale;
  return info;
}

std::shared_ptr<ECUserState> userState(const std::string& text) {
  auto state = std::make_shared<ECUserState>();
  std::optional<nlohmann::json> parsed = object(text);
  if (!parsed) return state;
  state->userAcc = textMember(*parsed, "useracc");
  state->network = integerMember(*parsed, "network");
  auto online = parsed->find("state");
  state->isOnline = online != parsed->end() && integerOf<int64_t>(*online) == kStateOnline;
  state->deviceType = integerMember(*parsed, "device");
  return state;
}

}  // namespace ClientAnswerDecoders
