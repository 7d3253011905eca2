#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CoreClock;
class CoreProcessValues;
class SerphoneCore;

// The log upload the server orders: logging until a deadline, then the log files compressed with
// gzip and uploaded through the file client, at once or only once the phone is on WIFI or LAN.
// The deadline and the policy are the process-wide values setLogInfo shares (-1: none). A log
// file is deleted only after its upload ended with 0; a failed upload keeps it and its ".gz".
//
// Threads: orders arrive on the response thread, the keep-alive checks run on the request thread,
// upload ends on the file client's workers. lock_ is a leaf, held while an upload is started so
// that its end finds it recorded.
class ServerLogUpload {
 public:
  static constexpr int kPolicyWaitForWifi = 2;
  static constexpr int kNone = -1;

  ServerLogUpload(SerphoneCore& core, CoreProcessValues& values, CoreClock& clock);

  // An order (event slot 55) or a due check: enabled, it only stores a deadline above 0 with its
  // policy; otherwise the logs are wanted now (policy 2: at the next WIFI or LAN tick). The
  // result of the last step made.
  int serphone_core_compressAndUploadLogfile(bool enable, int level, int policy,
                                             int64_t timeOutStamp);
  // Keep-alive checks, for a core whose login is wanted.
  int checkDeadline();
  int checkWifi();
  // A log upload ended (event slot 51).
  void uploadEnded(unsigned int clientNo, int reason);

 private:
  int uploadLogFile(const std::string& path);

  SerphoneCore& core_;
  CoreProcessValues& values_;
  CoreClock& clock_;
  std::mutex lock_;
  std::map<unsigned int, std::string> originals_;  // upload id -> log file; Guarded by lock_.
};
