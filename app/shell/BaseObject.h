#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Filling a model from a server reply by key (key-value coding): each key of a dictionary sets the
// property of the same name to the reply's value unchanged (a number stays a number, an array an
// array, JSON null empties the property); a key with no such property is ignored; reading a name
// that is no property gives null.
//
// A model declares its properties as `nlohmann::json` members and lists them once in a table:
//
//   class ShouYe : public BaseObjectModel<ShouYe> {
//    public:
//     nlohmann::json picId, picUrl;
//     static constexpr std::array kProperties = {
//         Property{"picId", &ShouYe::picId}, Property{"picUrl", &ShouYe::picUrl}};
//   };
template <class Model>
struct KeyValueProperty {
  std::string_view key;
  nlohmann::json Model::*member;
};

namespace keyvalue {

template <class Model>
nlohmann::json* find(Model& model, std::string_view key) {
  for (const auto& property : Model::kProperties) {
    if (property.key == key) return &(model.*property.member);
  }
  return nullptr;
}

template <class Model>
void setValue(Model& model, const nlohmann::json& value, std::string_view key) {
  if (nlohmann::json* property = find(model, key)) *property = value;
}

template <class Model>
nlohmann::json valueForKey(const Model& model, std::string_view key) {
  for (const auto& property : Model::kProperties) {
    if (property.key == key) return model.*property.member;
  }
  return nullptr;
}

// A dictionary that is not a JSON object sets nothing.
template <class Model>
void setValuesForKeysWithDictionary(Model& model, const nlohmann::json& dictionary) {
  if (!dictionary.is_object()) return;
  for (const auto& [key, value] : dictionary.items()) setValue(model, value, key);
}

}  // namespace keyvalue

// The base of the server's models. Main thread, like the screens that use them.
class BaseObject {
 public:
  virtual ~BaseObject() = default;

  // setValue:forKey: / valueForKey:; names without a property are ignored / read as null.
  virtual void setValue(const nlohmann::json& value, std::string_view key);
  virtual nlohmann::json valueForKey(std::string_view key) const;

  void setValuesForKeysWithDictionary(const nlohmann::json& dictionary);
  // initWithDictionary: fills this object from `dictionary`.
  void initWithDictionary(const nlohmann::json& dictionary);
};

// What a model derived from BaseObject gets from its property table: key-value access and the
// class methods objectWithDictionary: and modelArrWithDics:, which yield the derived class.
template <class Model>
class BaseObjectModel : public BaseObject {
 public:
  using Property = KeyValueProperty<Model>;

  void setValue(const nlohmann::json& value, std::string_view key) override {
    keyvalue::setValue(static_cast<Model&>(*this), value, key);
  }
  nlohmann::json valueForKey(std::string_view key) const override {
    return keyvalue::valueForKey(static_cast<const Model&>(*this), key);
  }

  // A new model filled from `dictionary` (empty when it is not a JSON object).
  static std::shared_ptr<Model> objectWithDictionary(const nlohmann::json& dictionary) {
    auto model = std::make_shared<Model>();
    model->initWithDictionary(dictionary);
    return model;
  }

  // One model per element of `array` that is a dictionary, in order; other elements, and an
  // `array` that is no array, give none.
  static std::vector<std::shared_ptr<Model>> modelArrWithDics(const nlohmann::json& array) {
    std::vector<std::shared_ptr<Model>> models;
    if (!array.is_array()) return models;
    for (const nlohmann::json& element : array) {
      if (element.is_object()) models.push_back(objectWithDictionary(element));
    }
    return models;
  }
};
