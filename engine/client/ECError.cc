/*
 * Makes error values from codes, with a text looked up in a table that the first lookup loads.
 * Readers reach the table through an atomic pointer without locking; the mutex covers loading and
 * forgetting it. Loaded tables are kept until the process ends, so references and the per-thread
 * last text survive a reload.
 */
#include "engine/client/ECError.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECResources.h"
#include "platform/foundation/PropertyList.h"

namespace {

constexpr const char* kDescriptionFile = "ErrorDescription.plist";
constexpr const char* kSuccessText = "成功";

std::mutex g_tableLock;
std::atomic<const nlohmann::json*> g_table{nullptr};  // written under g_tableLock
// Every table ever loaded, so that a reader still holding one never sees it freed.
std::vector<std::unique_ptr<const nlohmann::json>>& loadedTables() {
  // Never deleted, so threads still running at exit can go on reading.
  static auto* tables = new std::vector<std::unique_ptr<const nlohmann::json>>();
  return *tables;
}

// A missing, unreadable or non-object file gives the one-entry fallback, never null.
std::unique_ptr<nlohmann::json> loadTable() {
  auto table = std::make_unique<nlohmann::json>(nlohmann::json::object());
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

const nlohmann::json& table() {
  if (const nlohmann::json* loaded = g_table.load(std::memory_order_acquire)) return *loaded;
  std::lock_guard<std::mutex> hold(g_tableLock);
  // Another thread may have loaded the table while this one waited for the lock.
  if (const nlohmann::json* loaded = g_table.load(std::memory_order_acquire)) return *loaded;
  // Growing the vector moves the owning pointers, not the tables, so published addresses stay
  // valid.
  loadedTables().push_back(loadTable());
  g_table.store(loadedTables().back().get(), std::memory_order_release);
  return *loadedTables().back();
}

}  // namespace

ECError ECError::errorWithCode(int64_t code) {
  ECError error;
  // Mapped before the lookup: 175000 gets the text stored under "0".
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
  const nlohmann::json& descriptions = table();
  // Answers mostly repeat one code: the last text found is kept per thread, with the table it
  // came from (a table is never freed, so its address is never another's).
  struct LastFound {
    const nlohmann::json* table = nullptr;
    int64_t code = 0;
    std::string text;
  };
  thread_local LastFound last;
  // A fresh cache has a null table and so cannot match, even for code 0.
  if (last.table == &descriptions && last.code == code) return last.text;
  auto found = descriptions.find(std::to_string(code));
  std::string text = found == descriptions.end() || !found->is_string() ? std::string()
                                                                        : found->get<std::string>();
  last = LastFound{&descriptions, code, text};
  return text;
}

void ECError::reloadDescriptionsForTest() {
  std::lock_guard<std::mutex> hold(g_tableLock);
  g_table.store(nullptr, std::memory_order_release);
}
