/*
 * Carries out log upload orders: it stores a deadline and policy, or compresses up to three log
 * files and starts their uploads. The keep-alive checks claim a stored deadline or policy
 * atomically and then call the order method again with enable false. Each started upload is
 * recorded under its id, so that uploadEnded can find the original file and delete it on success.
 */
#include "servicecore/source/ServerLogUpload.h"

#include <cstdio>

#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/GzipFiles.h"
#include "servicecore/source/NetworkRules.h"
#include "servicecore/source/SerphoneCore.h"

namespace {

constexpr const char* kGzipSuffix = ".gz";

bool onWifiOrLan(int networkType) {
  return networkType == kNetworkWifi || networkType == kNetworkLan;
}

}  // namespace

ServerLogUpload::ServerLogUpload(SerphoneCore& core, CoreProcessValues& values, CoreClock& clock)
    : core_(core), values_(values), clock_(clock) {}

int ServerLogUpload::serphone_core_compressAndUploadLogfile(bool enable, int level, int policy,
                                                            int64_t timeOutStamp) {
  SERPHONE_LOG(
      "serphone_core_compressAndUploadLogfile,enable=%d,level=%d,policy=%d,timeOutStamp=%lld",
      enable ? 1 : 0, level, policy, static_cast<long long>(timeOutStamp));
  if (enable) {
    if (timeOutStamp > 0) {
      values_.g_LogUploadTimeOutStamp = timeOutStamp;
      values_.g_LogUploadPolicy = policy;
    }
    return 0;
  }
  // The logs are wanted now, so a deadline still stored must not trigger another upload later.
  values_.g_LogUploadTimeOutStamp = kNone;
  serphone_log_close_file();
  if (policy == kPolicyWaitForWifi) {
    values_.g_LogUploadPolicy = kPolicyWaitForWifi;
    return 0;
  }
  int result = 0;
  for (const std::string& path :
       {values_.logFilePath(), values_.logFilePath2(), values_.logFilePath3()}) {
    if (path.empty()) continue;
    const std::string compressed = path + kGzipSuffix;
    result = serphone_compressFile2Gz(&core_, path.c_str(), compressed.c_str());
    // A file that fails to compress is not uploaded, but the next one is still tried.
    if (result != 0) continue;
    result = uploadLogFile(path);
  }
  return result;
}

int ServerLogUpload::uploadLogFile(const std::string& path) {
  const std::string compressed = path + kGzipSuffix;
  std::lock_guard<std::mutex> hold(lock_);
  unsigned int id = 0;
  const int started = core_.fileClient().AsynUploadLogFile(&id, nullptr, compressed.c_str(),
                                                           values_.companyId().c_str());
  if (started == 0) originals_[id] = path;
  return started;
}

void ServerLogUpload::uploadEnded(unsigned int clientNo, int reason) {
  std::string original;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = originals_.find(clientNo);
    if (found == originals_.end()) return;
    original = found->second;
    // The record goes whatever the reason; a failed upload is not tried again from here.
    originals_.erase(found);
  }
  // Outside lock_, so deleting a file does not hold up the start of another upload.
  if (reason == 0) std::remove(original.c_str());
}

int ServerLogUpload::checkDeadline() {
  int64_t deadline = values_.g_LogUploadTimeOutStamp.load();
  // A deadline of 1000 is not yet due at 1000, only from 1001 on. kNone is -1 and stops here too.
  if (deadline <= 0 || deadline >= clock_.now()) return 0;
  // Only the tick that takes the deadline away uploads.
  if (!values_.g_LogUploadTimeOutStamp.compare_exchange_strong(deadline, kNone)) return 0;
  return serphone_core_compressAndUploadLogfile(false, kNone, values_.g_LogUploadPolicy.load(),
                                                kNone);
}

int ServerLogUpload::checkWifi() {
  if (!onWifiOrLan(values_.g_NetworkType.load())) return 0;
  int policy = kPolicyWaitForWifi;
  // Swaps 2 for -1 in one step, so of several ticks only one uploads.
  if (!values_.g_LogUploadPolicy.compare_exchange_strong(policy, kNone)) return 0;
  // Passes kNone because policy 2 would only store the wait again and upload nothing.
  return serphone_core_compressAndUploadLogfile(false, kNone, kNone, kNone);
}
