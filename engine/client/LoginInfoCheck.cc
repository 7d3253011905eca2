#include "engine/client/LoginInfoCheck.h"

#include <regex>
#include <string>

#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECLoginInfo.h"

namespace LoginInfoCheck {

namespace {

constexpr const char* kCheckArguments = "请检查参数";
constexpr const char* kUnsupportedType = "不支持该登陆类型，具体参考LoginAuthType";
constexpr const char* kNoLeadingG = "用户名不支持关键字‘g’";
constexpr const char* kTooLong = "用户名长度不能超过64位";
constexpr const char* kLettersAndDigits = "只允许输入英文和数字";
constexpr uint64_t kModeSecond = 2;
constexpr uint64_t kModeFirst = 1;

ECError refusal(int64_t code, const char* text) { return ECError::errorWithNSError(code, text); }

bool allSet(std::initializer_list<const std::string*> values) {
  for (const std::string* value : values) {
    if (value->empty()) return false;
  }
  return true;
}

// UTF-16 code units of a UTF-8 text: one per character, two for those beyond the first plane.
size_t utf16Length(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The two patterns are applied to the whole name exactly as the engine always wrote them: the
// first holds an escaped backslash, so it matches only names with a backslash before the last
// part, and names of letters, digits, "_" and "@" pass through the second.
bool nameShapeAccepted(const std::string& name) {
  static const std::regex mail(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4})");
  static const std::regex plain(R"(^[A-Za-z0-9_@]+$)");
  return std::regex_match(name, mail) || std::regex_match(name, plain);
}

}  // namespace

std::optional<ECError> refusalOf(const ECLoginInfo& info) {
  switch (info.authType) {
    case kLoginAuthTypeToken:
      if (!allSet({&info.username, &info.appKey, &info.appToken})) {
        return refusal(kECErrMissingArgument, kCheckArguments);
      }
      break;
    case kLoginAuthTypePassword:
      if (!allSet({&info.username, &info.appKey, &info.userPassword})) {
        return refusal(kECErrMissingArgument, kCheckArguments);
      }
      break;
    case kLoginAuthTypeTimestampMD5:
      if (!allSet({&info.username, &info.appKey, &info.timestamp, &info.MD5Token})) {
        return refusal(kECErrMissingArgument, kCheckArguments);
      }
      break;
    default:
      return refusal(kECErrWrongArgument, kUnsupportedType);
  }
  if (info.username.front() == 'g') return refusal(kECErrWrongArgument, kNoLeadingG);
  if (utf16Length(info.username) > kMaxUserNameLength) {
    return refusal(kECErrWrongArgument, kTooLong);
  }
  if (!nameShapeAccepted(info.username)) return refusal(kECErrWrongArgument, kLettersAndDigits);
  return std::nullopt;
}

uint64_t modeToSend(uint64_t mode) { return mode == kModeSecond ? kModeSecond : kModeFirst; }

}  // namespace LoginInfoCheck
