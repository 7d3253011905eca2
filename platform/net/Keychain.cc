/*
 * Keeps passwords in a JSON file nested by service, then account. Each operation takes the
 * process-wide lock and reads the whole file again, so objects on the same file see each other's
 * changes and nothing is cached. A change edits that copy and hands it to writeStore, which swaps
 * in a complete new file; when that fails, the caller gets false and the old file stays.
 */
#include "platform/net/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/foundation/Folders.h"

namespace platform {

namespace {

constexpr mode_t kOwnerOnlyFile = 0600;

// Orders the read-change-write of every store in the process.
std::mutex& storeLock() {
  static std::mutex lock;
  return lock;
}
constexpr mode_t kOwnerOnlyFolder = 0700;

// A file that is missing, does not parse or holds something other than an object gives an empty
// object; with exceptions off, a parse error yields a discarded value, which fails is_object.
nlohmann::json readStore(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::ostringstream content;
  content << in.rdbuf();
  nlohmann::json store = nlohmann::json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  return store.is_object() ? store : nlohmann::json::object();
}

bool writeAll(int fd, const std::string& bytes) {
  size_t written = 0;
  // write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
  // with 6 left.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// Writes the store to a new owner-only file beside `file` and renames it over `file`.
bool writeStore(const std::filesystem::path& file, const nlohmann::json& store) {
  std::string bytes;
  try {
    // Dumping comes before any file work, so a password that is not UTF-8 leaves the disk
    // untouched.
    bytes = store.dump(2);
  } catch (const nlohmann::json::type_error&) {  // text that is not UTF-8
    return false;
  }
  std::error_code error;
  std::filesystem::path folder = file.parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    ::chmod(folder.c_str(), kOwnerOnlyFolder);
  }
  // mkostemp writes the chosen name into this string, which rename and unlink then use. Staying in
  // the same folder keeps the rename within one file system, as its atomic swap requires.
  std::string temporary = file.string() + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, kOwnerOnlyFile) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed step and the descriptor is released.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

Keychain Keychain::standard() {
  return Keychain(std::filesystem::path(Folders::home()) / "Library" / "keychain.json");
}

std::optional<std::string> Keychain::passwordForService(std::string_view service,
                                                        std::string_view account) const {
  std::lock_guard<std::mutex> hold(storeLock());
  nlohmann::json store = readStore(file_);
  auto items = store.find(std::string(service));
  if (items == store.end() || !items->is_object()) return std::nullopt;
  auto password = items->find(std::string(account));
  if (password == items->end() || !password->is_string()) return std::nullopt;
  return password->get<std::string>();
}

bool Keychain::setPassword(std::string_view password, std::string_view service,
                           std::string_view account) {
  std::lock_guard<std::mutex> hold(storeLock());
  nlohmann::json store = readStore(file_);
  // operator[] adds a null for an unknown service, which the next line turns into an object.
  nlohmann::json& items = store[std::string(service)];
  if (!items.is_object()) items = nlohmann::json::object();
  items[std::string(account)] = std::string(password);
  return writeStore(file_, store);
}

bool Keychain::deletePasswordForService(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> hold(storeLock());
  nlohmann::json store = readStore(file_);
  auto items = store.find(std::string(service));
  if (items == store.end() || !items->is_object() || !items->contains(std::string(account))) {
    return true;
  }
  items->erase(std::string(account));
  // A service is dropped with its last account.
  if (items->empty()) store.erase(items);
  return writeStore(file_, store);
}

}  // namespace platform
