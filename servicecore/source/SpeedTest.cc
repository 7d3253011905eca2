/*
 * Measures servers on order and delivers the figures. An order picks its targets and hands each to
 * the file client; a finished measurement comes back through serphone_core_process_ping_server,
 * which either sends it at once or appends it to a shared result file. For the file route, the
 * expected and result counters decide when a batch is whole, and uploadResults then compresses,
 * sends and removes the file. Targets are counted before their measurements start, and where both
 * locks are held, fileLock_ is taken first.
 */
#include "servicecore/source/SpeedTest.h"

#include <cstdio>
#include <vector>

#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/GzipFiles.h"
#include "servicecore/source/IpSpeedResultRequest.h"
#include "servicecore/source/MediaThreadInfo.h"
#include "servicecore/source/NetworkRules.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/ServerAddressPool.h"

namespace {

constexpr const char* kGzipSuffix = ".gz";
constexpr int kProbesOverUdp = 0;
constexpr float kPercent = 100.0f;
constexpr int kLoggedIn = 2;

bool onWifiOrLan(int networkType) {
  return networkType == kNetworkWifi || networkType == kNetworkLan;
}

// Keeps null out of the %s arguments of the log and out of std::string construction, neither of
// which accepts it.
const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

SpeedTest::SpeedTest(SerphoneCore& core, CoreProcessValues& values, CoreClock& clock)
    : core_(core), values_(values), clock_(clock) {}

int SpeedTest::expectedCount() {
  std::lock_guard<std::mutex> hold(countersLock_);
  return m_PingExpectedCount;
}

int SpeedTest::resultCount() {
  std::lock_guard<std::mutex> hold(countersLock_);
  return m_PingResultCount;
}

std::string SpeedTest::resultFileName() { return core_.serverAddrFileDir() + kResultFileName; }

int SpeedTest::serphone_core_ping_server(int policy, int uploadPolicy, const char* clientIp,
                                         const char* host, int port, int type, int count,
                                         int timeoutMs, int intervalMs) {
  if (host && *host) {
    SERPHONE_LOG(
        "serphone_core_ping_server,policy=%d,uploadpolicy=%d,clientIp=%s,p_addr=%s,port=%d,"
        "type=%d,count=%d,timeOut=%d ms,sendIntervals=%d ms",
        policy, uploadPolicy, orEmpty(clientIp), host, port, type, count, timeoutMs, intervalMs);
  } else {
    SERPHONE_LOG(
        "serphone_core_ping_server,policy=%d,uploadpolicy=%d,clientIp=%s,port=%d,type=%d,"
        "count=%d,timeOut=%d ms,sendIntervals=%d ms",
        policy, uploadPolicy, orEmpty(clientIp), port, type, count, timeoutMs, intervalMs);
  }
  // Zero or a negative time-out selects the core's connect time-out.
  if (timeoutMs <= 0) timeoutMs = core_.connectTimeOut();

  std::vector<std::pair<std::string, int>> targets;
  // A given address is measured alone and `type` plays no part; under any other policy `type`
  // filters the pool, and kServerTypeAll lets every entry through.
  if (policy == kPolicyGiven) {
    targets.emplace_back(orEmpty(host), port);
  } else {
    for (const auto& [key, entry] : core_.serverAddressPool().ProxyAddrMapEntries()) {
      if (type == kServerTypeAll || entry.type == type)
        targets.emplace_back(entry.host, entry.port);
    }
    if (targets.empty()) {
      SERPHONE_LOG("ProxyAddrMapRandomSelect,m_ServiceCoreProxyAddrMap.size()<=0");
      return kErrServerAddrPoolEmpty;
    }
  }
  if (uploadPolicy == kUploadPolicyFile) {
    // The whole batch is counted before the first start, because results arrive on other threads.
    // With 3 targets the first result then compares 1 with 3; counting one by one would let it
    // compare 1 with 1 and upload a partial file.
    std::lock_guard<std::mutex> hold(countersLock_);
    g_SpeedResultUploadFlag = 1;
    m_PingExpectedCount += static_cast<int>(targets.size());
  }
  int result = 0;
  // A failed start does not stop the loop, and each pass overwrites `result`, so the caller learns
  // only how the last target fared.
  for (const auto& [targetHost, targetPort] : targets) {
    result = startMeasurement(uploadPolicy, clientIp, targetHost, targetPort, count, timeoutMs,
                              intervalMs);
  }
  return result;
}

int SpeedTest::startMeasurement(int uploadPolicy, const char* clientIp, const std::string& host,
                                int port, int count, int timeoutMs, int intervalMs) {
  unsigned int id = 0;
  const int started =
      core_.fileClient().AsynCheckNetStat(&id, uploadPolicy, clientIp, host.c_str(), port,
                                          kProbesOverUdp, count, timeoutMs, intervalMs);
  // A measurement that never started will deliver no result, so its share of the expected count is
  // withdrawn; otherwise the batch could not become complete. Request-policy measurements were
  // never counted.
  if (started != 0 && uploadPolicy == kUploadPolicyFile) {
    std::lock_guard<std::mutex> hold(countersLock_);
    --m_PingExpectedCount;
  }
  return started;
}

std::string SpeedTest::resultLine(const _MediaThreadInfo& task, int averageDelay, int minimumDelay,
                                  int maximumDelay, float loss) {
  const SavedLogin login = core_.serviceManage().savedLogin();
  const std::string netId = values_.netAddress().netId;
  // With a null buffer and size 0, snprintf writes nothing and returns the length needed. The
  // second call repeats the format and the arguments, so a change to the fields has to be made in
  // both.
  const int length = std::snprintf(
      nullptr, 0, "%s,%s,%s,%s,%f,%f,%d,%d,%s,%d,%f,%d,%d,%d,%lld\r\n", login.appId.c_str(),
      login.userName.c_str(), netId.c_str(), task.clientIp.c_str(),
      static_cast<double>(values_.g_Latitude.load()),
      static_cast<double>(values_.g_Longitude.load()), values_.g_NetworkType.load(),
      values_.g_NetSubType.load(), task.ip.c_str(), task.port, static_cast<double>(loss),
      averageDelay, minimumDelay, maximumDelay, static_cast<long long>(clock_.nowMilliseconds()));
  // The extra byte holds the terminator snprintf writes; the resize below cuts it off so that no
  // zero byte reaches the file. A line of 120 characters gets 121 bytes, then shrinks back to 120.
  std::string line(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(line.data(), line.size(), "%s,%s,%s,%s,%f,%f,%d,%d,%s,%d,%f,%d,%d,%d,%lld\r\n",
                login.appId.c_str(), login.userName.c_str(), netId.c_str(), task.clientIp.c_str(),
                static_cast<double>(values_.g_Latitude.load()),
                static_cast<double>(values_.g_Longitude.load()), values_.g_NetworkType.load(),
                values_.g_NetSubType.load(), task.ip.c_str(), task.port, static_cast<double>(loss),
                averageDelay, minimumDelay, maximumDelay,
                static_cast<long long>(clock_.nowMilliseconds()));
  line.resize(static_cast<size_t>(length));
  return line;
}

int SpeedTest::serphone_core_process_ping_server(unsigned int clientNo, int reason,
                                                 int averageDelay, int minimumDelay,
                                                 int maximumDelay, const _MediaThreadInfo* task,
                                                 float loss) {
  if (!task) return 0;
  SERPHONE_LOG(
      "serphone_core_process_ping_server,clientNo=%u,reason=%d,minDelay=%d,maxDelay=%d,"
      "avgdelay=%d,lost=%f,g_NetworkType=%d,ip=%s,port=%d,clientIp=%s,policy=%d",
      clientNo, reason, minimumDelay, maximumDelay, averageDelay, static_cast<double>(loss),
      values_.g_NetworkType.load(), task->ip.c_str(), task->port, task->clientIp.c_str(),
      task->policy);
  // Results of this policy touch neither the file nor the counters. Loss is sent as a whole
  // percentage with the fraction cut off, so 0.256 becomes 25, whereas the file line keeps the
  // float.
  if (task->policy == kUploadPolicyRequest) {
    unsigned int requestNo = 0;
    (void)AsynIpSpeedResult(
        core_.serviceManage(), &requestNo, static_cast<uint32_t>(values_.g_NetworkType.load()),
        static_cast<uint32_t>(values_.g_NetSubType.load()), task->ip.c_str(), task->port,
        static_cast<int>(loss * kPercent), averageDelay, minimumDelay, maximumDelay);
    return 0;
  }
  const std::string line = resultLine(*task, averageDelay, minimumDelay, maximumDelay, loss);
  SERPHONE_LOG("serphone_core_process_ping_server,pJsonResult=%s", line.c_str());
  bool complete = false;
  {
    // Writing the line and counting it happen in one fileLock_ section, so uploadResults, which
    // takes the same lock, cannot find a line in the file whose result is not yet counted.
    std::lock_guard<std::mutex> hold(fileLock_);
    const std::string name = resultFileName();
    // Append mode creates a missing file and keeps lines still waiting for an upload.
    std::FILE* file = std::fopen(name.c_str(), "ab");
    if (!file) file = std::fopen(name.c_str(), "wb");
    const bool written = file && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    if (file && std::fclose(file) != 0) SERPHONE_LOG("speedResult,close err");
    if (!written) SERPHONE_LOG("speedResult,line dropped,file=%s", name.c_str());
    std::lock_guard<std::mutex> counters(countersLock_);
    // A dropped line counts too: the measurement is over, and leaving it out would keep the batch
    // waiting for a result that will not come again.
    ++m_PingResultCount;
    complete = m_PingResultCount >= m_PingExpectedCount;
  }
  // Called only after the block above has released both locks, since uploadResults locks them
  // itself and std::mutex is not recursive. Its result is ignored here because a failed upload
  // leaves everything in place for a later call.
  if (complete) uploadResults();
  return 0;
}

int SpeedTest::uploadResults() {
  std::lock_guard<std::mutex> hold(fileLock_);
  int uploadedExpected = 0;
  int uploadedResults = 0;
  {
    // The counts are copied and countersLock_ is released before the slow work, so new orders can
    // still register while the file is compressed and sent.
    std::lock_guard<std::mutex> counters(countersLock_);
    const bool due = g_SpeedResultUploadFlag == 1 && m_PingExpectedCount > 0 &&
                     m_PingResultCount >= m_PingExpectedCount;
    if (!due) return 0;
    uploadedExpected = m_PingExpectedCount;
    uploadedResults = m_PingResultCount;
  }
  // Nothing has been changed at this point, so the batch stays due and a later call tries again.
  // The same holds for the error returns below: file, counters and flag keep their state.
  if (core_.loginState() != kLoggedIn || !values_.g_bLoginWanted.load() ||
      !onWifiOrLan(values_.g_NetworkType.load())) {
    return 0;
  }
  const std::string name = resultFileName();
  const std::string compressed = name + kGzipSuffix;
  int result = serphone_compressFile2Gz(&core_, name.c_str(), compressed.c_str());
  if (result != 0) return result;
  result = core_.fileClient().synUpdateCheckNetResultPath(compressed.c_str(),
                                                          values_.companyId().c_str());
  if (result != 0) return result;
  {
    // Tests ordered while the file travelled keep their expected results.
    std::lock_guard<std::mutex> counters(countersLock_);
    // Subtracting the copies instead of zeroing preserves newer orders. If 3 of 3 were uploaded
    // and an order for 2 came meanwhile, expected goes from 5 to 2 and results from 3 to 0, and
    // the flag stays 1 for the new batch.
    m_PingExpectedCount -= uploadedExpected;
    m_PingResultCount -= uploadedResults;
    if (m_PingExpectedCount == 0) g_SpeedResultUploadFlag = -1;
  }
  // Still under fileLock_, so no line can slip in between the upload and the removal; the next
  // result starts a new file.
  std::remove(name.c_str());
  std::remove(compressed.c_str());
  return 0;
}
