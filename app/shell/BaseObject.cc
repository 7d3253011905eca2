/*
 * Gives a plain BaseObject key-value access that does nothing, and a dictionary fill that passes
 * each entry to the virtual setValue, where derived models take over.
 */
#include "app/shell/BaseObject.h"

void BaseObject::setValue(const nlohmann::json&, std::string_view) {}

nlohmann::json BaseObject::valueForKey(std::string_view) const { return nullptr; }

void BaseObject::setValuesForKeysWithDictionary(const nlohmann::json& dictionary) {
  if (!dictionary.is_object()) return;
  for (const auto& [key, value] : dictionary.items()) setValue(value, key);
}

void BaseObject::initWithDictionary(const nlohmann::json& dictionary) {
  setValuesForKeysWithDictionary(dictionary);
}
