#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "servicecore/source/ResponseJson.h"

// The building blocks of the core's JSON texts, for the files that make them. Not for callers of
// the texts.
namespace response_json_internal {

struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// cJSON's formatted print of `root`, and of its copy with what must not reach a log masked.
JsonReport report(const cJSON* root);
void addText(cJSON* object, const char* key, const std::string& value);
void addNumber(cJSON* object, const char* key, double value);

}  // namespace response_json_internal

// Adds the member only when the field is present.
#define ADD_TEXT_IF(object, key, message, field) \
  if ((message).has_##field()) response_json_internal::addText(object, key, (message).field())
#define ADD_NUMBER_IF(object, key, message, field) \
  if ((message).has_##field())                     \
  response_json_internal::addNumber(object, key, static_cast<double>((message).field()))
