/*
 * Stores process-wide settings behind one mutex, which every function here that touches a guarded
 * member takes. Getters return copies, so a caller never holds a reference into guarded data. The
 * company values have a second source, the platform settings, used until setPrivateCloud has been
 * called.
 */
#include "servicecore/source/CoreProcessValues.h"

#include "platform/foundation/Settings.h"

namespace {

constexpr const char* kCompanyIdSetting = "servicecore.company_id";
constexpr const char* kCompanyIdDefault = "kalvendrop";
constexpr const char* kCompanyPwdSetting = "servicecore.company_pwd";
constexpr const char* kCompanyPwdDefault = "qmw580";

}  // namespace

CoreProcessValues::NetAddress CoreProcessValues::netAddress() const {
  std::lock_guard<std::mutex> hold(lock_);
  return net_;
}

void CoreProcessValues::setNetAddress(const NetAddress& address) {
  std::lock_guard<std::mutex> hold(lock_);
  net_ = address;
}

// The inner block releases lock_ before the settings are read, so the mutex is never held during
// that outside call. The flag decides, not the text: an empty id given to setPrivateCloud is
// returned as empty and does not fall back to the setting.
std::string CoreProcessValues::companyId() const {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (privateCloudSet_) return companyId_;
  }
  return platform::Settings::text(kCompanyIdSetting, kCompanyIdDefault);
}

std::string CoreProcessValues::companyPwd() const {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (privateCloudSet_) return companyPwd_;
  }
  return platform::Settings::text(kCompanyPwdSetting, kCompanyPwdDefault);
}

void CoreProcessValues::setPrivateCloud(const std::string& companyId,
                                        const std::string& companyPwd) {
  std::lock_guard<std::mutex> hold(lock_);
  // Nothing in this class clears the flag, so from here on the settings are no longer consulted.
  privateCloudSet_ = true;
  companyId_ = companyId;
  companyPwd_ = companyPwd;
}

std::string CoreProcessValues::logFilePath() const {
  std::lock_guard<std::mutex> hold(lock_);
  return logFilePath_;
}

void CoreProcessValues::setLogFilePath(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  logFilePath_ = path;
}

std::string CoreProcessValues::logFilePath2() const {
  std::lock_guard<std::mutex> hold(lock_);
  return logFilePath2_;
}

std::string CoreProcessValues::logFilePath3() const {
  std::lock_guard<std::mutex> hold(lock_);
  return logFilePath3_;
}

void CoreProcessValues::setLogFilePaths(const std::string& second, const std::string& third) {
  std::lock_guard<std::mutex> hold(lock_);
  // An empty argument keeps the earlier path: ("", "b.log") changes only the third file. A path
  // once set therefore cannot be cleared through this function.
  if (!second.empty()) logFilePath2_ = second;
  if (!third.empty()) logFilePath3_ = third;
}

std::string CoreProcessValues::mediaTraceFile() const {
  std::lock_guard<std::mutex> hold(lock_);
  return mediaTraceFile_;
}

void CoreProcessValues::setMediaTraceFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  mediaTraceFile_ = path;
}

CoreProcessValues& CoreProcessValues::shared() {
  static CoreProcessValues values;
  return values;
}
