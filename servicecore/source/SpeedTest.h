#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CoreClock;
class CoreProcessValues;
class SerphoneCore;
struct _MediaThreadInfo;

// The speed test the server orders: the file client measures each address named (or each pool
// entry of a type); every result goes out at once as a type-5 request (upload policy 2), or
// becomes a line of the result file "speedResult" beside the server address file, which is
// compressed and uploaded once all expected results are in and the phone is logged in on WIFI or
// LAN, retried on every keep-alive tick until it succeeds.
//
// Threads: orders on the response thread, results on the file client's measurement workers,
// the upload check on the request thread. countersLock_ guards the counters briefly; fileLock_
// guards the result file and is held over a whole upload, so that no line is written while the
// file travels (a measurement that ends meanwhile waits). Order: fileLock_, then countersLock_.
class SpeedTest {
 public:
  static constexpr int kUploadPolicyFile = 1;
  static constexpr int kUploadPolicyRequest = 2;
  static constexpr int kPolicyGiven = 2;
  static constexpr const char* kResultFileName = "speedResult";

  SpeedTest(SerphoneCore& core, CoreProcessValues& values, CoreClock& clock);

  // Starts the measurements of an order: the file client's result of the last start, or 171034
  // when the pool holds no entry to measure.
  int serphone_core_ping_server(int policy, int uploadPolicy, const char* clientIp,
                                const char* host, int port, int type, int count, int timeoutMs,
                                int intervalMs);
  // One measurement's result (event slot 57). 0.
  int serphone_core_process_ping_server(unsigned int clientNo, int reason, int averageDelay,
                                        int minimumDelay, int maximumDelay,
                                        const _MediaThreadInfo* task, float loss);
  // The speed-result upload check: the upload's result, or 0 when nothing is due.
  int uploadResults();

  int expectedCount();
  int resultCount();

 private:
  // Starts one measurement; on failure an expected result is taken back.
  int startMeasurement(int uploadPolicy, const char* clientIp, const std::string& host, int port,
                       int count, int timeoutMs, int intervalMs);
  std::string resultLine(const _MediaThreadInfo& task, int averageDelay, int minimumDelay,
                         int maximumDelay, float loss);
  std::string resultFileName();

  SerphoneCore& core_;
  CoreProcessValues& values_;
  CoreClock& clock_;

  std::mutex fileLock_;
  std::mutex countersLock_;
  int m_PingExpectedCount = 0;       // Guarded by countersLock_.
  int m_PingResultCount = 0;         // Guarded by countersLock_.
  int g_SpeedResultUploadFlag = -1;  // Guarded by countersLock_.
};
