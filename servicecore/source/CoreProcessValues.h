#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The engine core's values that belong to the process rather than to one core object: set
// through the flat call interface, also while no core exists, and read by the core. Any thread.
class CoreProcessValues {
 public:
  // Network types.
  static constexpr int kNetworkInitial = 3;

  struct NetAddress {
    std::string ip;
    std::string netId;
  };

  // The application wants the engine logged in.
  std::atomic<bool> g_bLoginWanted{false};
  // 0 none, 1 WIFI, 2 4G, 3 3G, 4 2G, 5 LAN, 6 other.
  std::atomic<int> g_NetworkType{kNetworkInitial};
  std::atomic<int> g_NetSubType{0};
  std::atomic<float> g_Latitude{0};
  std::atomic<float> g_Longitude{0};

  // Log settings of setLogInfo.
  std::atomic<bool> logEnabled{false};
  std::atomic<int> logLevel{0};
  // The server's log upload: -1 none pending; 2 wait for WIFI or LAN (ServerLogUpload).
  std::atomic<int> g_LogUploadPolicy{-1};
  // When the logs are due, seconds since 1970; -1 or 0: no deadline.
  std::atomic<int64_t> g_LogUploadTimeOutStamp{-1};

  NetAddress netAddress() const;
  void setNetAddress(const NetAddress& address);

  // The private-cloud company credentials of file transfers: those set by setPrivateCloud, else
  // the settings "servicecore.company_id" and "servicecore.company_pwd" (built-in defaults).
  // Never log them.
  std::string companyId() const;
  std::string companyPwd() const;
  void setPrivateCloud(const std::string& companyId, const std::string& companyPwd);

  // The core log file and the second and third log files of setLogInfo, which a
  // server-ordered log upload sends.
  std::string logFilePath() const;
  void setLogFilePath(const std::string& path);
  std::string logFilePath2() const;
  std::string logFilePath3() const;
  void setLogFilePaths(const std::string& second, const std::string& third);

  // The media trace file: "./ecmediaConsole.log" until setLogInfo names a log folder.
  std::string mediaTraceFile() const;
  void setMediaTraceFile(const std::string& path);

  // The values every flat function and every core of this process share.
  static CoreProcessValues& shared();

 private:
  mutable std::mutex lock_;
  NetAddress net_;                                       // Guarded by lock_.
  bool privateCloudSet_ = false;                         // Guarded by lock_.
  std::string companyId_;                                // Guarded by lock_.
  std::string companyPwd_;                               // Guarded by lock_.
  std::string mediaTraceFile_ = "./ecmediaConsole.log";  // Guarded by lock_.
  std::string logFilePath_;                              // Guarded by lock_.
  std::string logFilePath2_;                             // Guarded by lock_.
  std::string logFilePath3_;                             // Guarded by lock_.
};
