/*
 * Sends a generated picture and fetches a pushed one, making a blocking step of each asynchronous
 * transfer. The core's call fills in a request number, the end event stores its result under that
 * number in one shared map, and the step sleeps until the entry appears. The two event handlers
 * must be connected to the core before a step runs, or it waits out kPatience and fails.
 */
#include "apps/demo/PictureStep.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "servicecore/source/MD5.h"
#include "servicecore/source/serphone_core_interface.h"

namespace PictureStep {

namespace {

constexpr size_t kPictureBytes = 2 * 1024 * 1024;
constexpr int kPictureType = 4;
constexpr int kChatMessage = 1;
constexpr auto kPatience = std::chrono::seconds(30);
// The demo's private cloud; the loopback file server checks the signature made from it.
constexpr const char* kCompanyId = "kalvendrop";
constexpr const char* kCompanyPwd = "qmw580";
constexpr const char* kDownloadName = "123";

struct Ends {
  std::mutex lock;
  std::condition_variable changed;
  std::map<unsigned int, int> results;  // Guarded by lock.
};

Ends& ends() {
  // Built on first use, which the language makes thread-safe, so a core thread may get here first.
  static Ends instance;
  return instance;
}

void record(unsigned int clientNo, int result) {
  Ends& e = ends();
  {
    std::lock_guard<std::mutex> hold(e.lock);
    e.results[clientNo] = result;
  }
  // Notified after the lock is released, so the woken waiter does not block on it.
  e.changed.notify_all();
}

bool awaitEnd(unsigned int clientNo, int* result) {
  Ends& e = ends();
  std::unique_lock<std::mutex> hold(e.lock);
  // The map is checked before sleeping, so an end recorded before the wait began is found at once.
  // On a timeout *result keeps the caller's value.
  if (!e.changed.wait_for(hold, kPatience, [&] { return e.results.count(clientNo) > 0; })) {
    return false;
  }
  *result = e.results[clientNo];
  return true;
}

std::string md5Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  MD5 digest;
  char buffer[65536];
  // The last, short read fails but still delivers bytes, which gcount() catches: 70000 bytes are
  // digested as 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    digest.update(buffer, static_cast<size_t>(in.gcount()));
  }
  digest.finalize();
  return digest.MD5HexDigest(/*upper=*/false);
}

// Returns "" for unparsable JSON, a missing key or another type; a number 4 becomes "4".
std::string member(const std::string& json, const char* key) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
  std::string value;
  if (cJSON_IsString(item)) value = item->valuestring;
  if (cJSON_IsNumber(item)) value = std::to_string(item->valueint);
  // Frees the string `item` points to, so the value is copied out first.
  cJSON_Delete(root);
  return value;
}

std::string newUuid() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string text;
  for (int i = 0; i < 32; ++i) text += kHex[random() & 0x0f];
  return text;
}

}  // namespace

void onUploadFile(unsigned int clientNo, int reason, int /*offset*/) { record(clientNo, reason); }
void onDownloadFile(unsigned int clientNo, int result, int /*offset*/) { record(clientNo, result); }

bool sendPicture(const std::string& folder, const std::string& receiver, const std::string& linkId,
                 const Print& print, std::string* md5) {
  const std::string path = folder + "/picture.jpg";
  {
    // The fixed seed produces the same bytes, and so the same MD5, on every run.
    std::mt19937 random(2024);
    // Closed at the end of this block, so the file is complete before it is digested and uploaded.
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < kPictureBytes; ++i) out.put(static_cast<char>(random() & 0xff));
  }
  *md5 = md5Of(path);
  print("-> sendMediaMessage to " + receiver + ": picture.jpg, " + std::to_string(kPictureBytes) +
        " bytes, MD5 " + *md5);
  unsigned int clientNo = 0;
  const std::string uuid = newUuid();
  // A non-zero return means the request was refused, so no end event is awaited.
  if (sendMediaMessage(&clientNo, nullptr, uuid.c_str(), kCompanyId, kCompanyPwd, path.c_str(),
                       receiver.c_str(), "", kPictureType, 0, kChatMessage, linkId.c_str()) != 0) {
    return false;
  }
  int result = -1;
  const bool ended = awaitEnd(clientNo, &result);
  print("<- onUploadFile             request " + std::to_string(clientNo) + ", reason " +
        std::to_string(result) + (result == 0 ? " (uploaded: the message is sent)" : ""));
  return ended && result == 0;
}

bool receivePicture(const std::string& pushJson, const std::string& lvs, const std::string& folder,
                    const Print& print, std::string* md5) {
  std::string url = member(pushJson, "msgFileUrl");
  if (url.empty()) return false;
  if (url.rfind("http://", 0) != 0) url = "http://" + lvs + url;
  const std::string path = folder + "/received-" + member(pushJson, "msgFileName");
  print("-> downloadMediaMessage " + url);
  unsigned int clientNo = 0;
  if (downloadMediaMessage(&clientNo, url.c_str(), kDownloadName, path.c_str(), 0,
                           std::atoi(member(pushJson, "msgType").c_str())) != 0) {
    return false;
  }
  // Stays -1 in the printed line when no end event came in time.
  int result = -1;
  const bool ended = awaitEnd(clientNo, &result);
  print("<- onDownloadFile           request " + std::to_string(clientNo) + ", result " +
        std::to_string(result));
  if (!ended || result != 0) return false;
  *md5 = md5Of(path);
  print("   received " + path + ", MD5 " + *md5);
  return true;
}

}  // namespace PictureStep
