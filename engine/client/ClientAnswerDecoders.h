#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class ECPersonInfo;
class ECUserState;

// The decoders of the core's JSON texts that the client library reads on its parse queue: the
// login answer (slot 1), a profile (slot 7) and a presence (slot 8). Each takes any text: one that
// is not a JSON object decodes to nothing (the login answer) or to an empty object. Pure; any
// thread.
namespace ClientAnswerDecoders {

// The login answer as a JSON object; std::nullopt when the text is not one.
std::optional<nlohmann::json> loginAnswer(const std::string& text);

// Members of a decoded answer, read as the engine reads them: numbers (or texts of digits) as
// integers, a missing or unreadable member as 0 or the empty text.
uint64_t unsignedMember(const nlohmann::json& object, const char* key);
int64_t integerMember(const nlohmann::json& object, const char* key);
std::string textMember(const nlohmann::json& object, const char* key);
// A text member, or none when it is missing or not a text.
std::optional<std::string> optionalTextMember(const nlohmann::json& object, const char* key);

// "nickname", "birth", "sign", "version" and "sex" (2 when it reads 2, otherwise 1).
std::shared_ptr<ECPersonInfo> personInfo(const std::string& text);
// "useracc", "network", "state" (online only when it reads 1) and "device".
std::shared_ptr<ECUserState> userState(const std::string& text);

}  // namespace ClientAnswerDecoders
