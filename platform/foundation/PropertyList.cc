/*
 * Converts an XML property list to JSON. `read` loads a file and hands its text to `parse`, which
 * checks the outer frame and passes the single value to `valueOf`; that chooses by element name,
 * and containers call it again for their children. A failure at any level is passed up as nullopt,
 * so no partial result is returned.
 */
#include "platform/foundation/PropertyList.h"

#include <tinyxml2.h>

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/foundation/Base64.h"

namespace platform {

namespace {

// Bounds the recursion: the outermost value has depth 0, so depth 128 is still accepted and 129 is
// refused.
constexpr int kMaxDepth = 128;

std::string textOf(const tinyxml2::XMLElement& element) {
  const char* text = element.GetText();
  // GetText gives null for an element without text, which is read here as an empty string.
  return text ? text : "";
}

std::string withoutWhiteSpace(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

std::optional<nlohmann::json> valueOf(const tinyxml2::XMLElement& element, int depth);

std::optional<nlohmann::json> dictOf(const tinyxml2::XMLElement& element, int depth) {
  nlohmann::json object = nlohmann::json::object();
  // Children come in pairs, so each pass consumes a key and the element after it. A key with no
  // value fails the whole dictionary.
  for (const tinyxml2::XMLElement* key = element.FirstChildElement(); key;) {
    if (std::string_view(key->Name()) != "key") return std::nullopt;
    const tinyxml2::XMLElement* value = key->NextSiblingElement();
    if (!value) return std::nullopt;
    std::optional<nlohmann::json> parsed = valueOf(*value, depth + 1);
    if (!parsed) return std::nullopt;
    // If a key occurs twice, the later value replaces the earlier.
    object[textOf(*key)] = std::move(*parsed);
    key = value->NextSiblingElement();
  }
  return object;
}

std::optional<nlohmann::json> arrayOf(const tinyxml2::XMLElement& element, int depth) {
  nlohmann::json array = nlohmann::json::array();
  for (const tinyxml2::XMLElement* item = element.FirstChildElement(); item;
       item = item->NextSiblingElement()) {
    std::optional<nlohmann::json> parsed = valueOf(*item, depth + 1);
    if (!parsed) return std::nullopt;
    array.push_back(std::move(*parsed));
  }
  return array;
}

std::optional<nlohmann::json> integerOf(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
  if (first != last && *first == '+') ++first;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // Refuses empty text, a lone plus, values beyond 64 bits and trailing characters: for "12a"
  // parsing stops at the "a", short of `last`.
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return nlohmann::json(value);
}

std::optional<nlohmann::json> realOf(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return nlohmann::json(value);
}

std::optional<nlohmann::json> valueOf(const tinyxml2::XMLElement& element, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const std::string_view name = element.Name();
  if (name == "dict") return dictOf(element, depth);
  if (name == "array") return arrayOf(element, depth);
  // A date stays as its text; neither kind is stripped of white space, unlike numbers and data.
  if (name == "string" || name == "date") return nlohmann::json(textOf(element));
  if (name == "integer") return integerOf(withoutWhiteSpace(textOf(element)));
  if (name == "real") return realOf(withoutWhiteSpace(textOf(element)));
  if (name == "true") return nlohmann::json(true);
  if (name == "false") return nlohmann::json(false);
  if (name == "data") {
    std::optional<std::string> bytes = Base64::decode(withoutWhiteSpace(textOf(element)));
    if (!bytes) return std::nullopt;
    // The decoded bytes go into a JSON string unchanged and need not be UTF-8; dump() throws on
    // invalid UTF-8 by default.
    return nlohmann::json(*bytes);
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> PropertyList::parse(std::string_view xml) {
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root || std::string_view(root->Name()) != "plist") return std::nullopt;
  const tinyxml2::XMLElement* value = root->FirstChildElement();
  // Exactly one value may stand under the root; none or a second one is refused.
  if (!value || value->NextSiblingElement()) return std::nullopt;
  return valueOf(*value, 0);
}

std::optional<nlohmann::json> PropertyList::read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return parse(content.str());
}

}  // namespace platform
