#include "engine/client/ECError.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECResources.h"
#include "platform/foundation/PropertyList.h"

namespace {

constexpr const char* kDescriptionFile = "ErrorDescription.plist";
constexpr const char* kSuccessText = "成功";

std::mutex g_tableLock;
std::shared_ptr<const nlohmann::json> g_table;  // Guarded by g_tableLock.

std::shared_ptr<const nlohmann::json> loadTable() {
  auto table = std::make_shared<nlohmann::json>(nlohmann::json::object());
  std::optional<std::string> path = ECResources::pathOf(kDescriptionFile);
  std::optional<nlohmann::json> read;
  if (path) read = platform::PropertyList::read(*path);
  if (read && read->is_object()) {
    *table = std::move(*read);
  } else {
    (*table)["200"] = kSuccessText;
  }
  return table;
}

std::shared_ptr<const nlohmann::json> table() {
  std::lock_guard<std::mutex> hold(g_tableLock);
  if (!g_table) g_table = loadTable();
  return g_table;
}

}  // namespace

ECError ECError::errorWithCode(int64_t code) {
  ECError error;
  error.errorCode = code == kECServerCodeZero ? 0 : code;
  error.errorDescription = descriptionForCode(error.errorCode);
  return error;
}

ECError ECError::errorWithNSError(int64_t code, std::string description) {
  ECError error;
  error.errorCode = code;
  error.errorDescription = std::move(description);
  return error;
}

std::string ECError::descriptionForCode(int64_t code) {
  const std::shared_ptr<const nlohmann::json> descriptions = table();
  auto found = descriptions->find(std::to_string(code));
  if (found == descriptions->end() || !found->is_string()) return "";
  return found->get<std::string>();
}

void ECError::reloadDescriptionsForTest() {
  std::lock_guard<std::mutex> hold(g_tableLock);
  g_table.reset();
}
