#pragma once

#include <string>

class ECError;

// The text the chat screens show for an engine failure: "errorCode:" with the code, then
// "\rerrorDescription:" with the description when there is one. The code and the description
// are arguments of a fixed format, so a description holding "%@" stays text. Any thread.
namespace ErrorCodeText {
std::string of(const ECError& error);
}  // namespace ErrorCodeText
