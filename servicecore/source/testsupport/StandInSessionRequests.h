#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "servicecore/source/SessionRequests.h"
#include "servicecore/source/testsupport/CallLog.h"

class ECserviceManage;

// A stand-in for the session request builders in tests of the core: each call is recorded as a
// line ("AsynRelogin(<client number>,<network>)") and, unless a scripted result refuses it,
// queued on the service manager as an envelope of its type with a minimal body (the user name of
// a login), at the front or back as the real builders queue. It signs nothing and keeps no
// credentials. Any thread.
class StandInSessionRequests final : public SessionRequests {
 public:
  // `log` receives the calls; a test may keep it beyond the core's life.
  explicit StandInSessionRequests(ECserviceManage& manager,
                                  std::shared_ptr<CallLog> log = std::make_shared<CallLog>())
      : manager_(manager), log_(std::move(log)) {}

  // Results of the next calls, in order; afterwards 0.
  void scriptResults(std::deque<int> results);
  std::vector<std::string> calls() { return log_->calls(); }
  bool awaitCalls(const std::string& prefix, size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return log_->awaitCalls(prefix, count, timeout);
  }

  // Reports every answer of type 20 through core slot 0 with auth state 0 and no text, as the
  // login answer handler does for an answer without a readable body.
  static void InstallLoginAnswerStandIn(ECserviceManage& manager);

  // SessionRequests
  int Asynlogin(unsigned int* clientNo, const char* userName, const char* token, const char* appId,
                uint32_t authType, uint32_t device, bool save, const char* imei,
                uint32_t networkType, uint32_t mode, const char* timestamp) override;
  int AsynRelogin(unsigned int* clientNo, uint32_t networkType) override;
  int Asynlogout(unsigned int* clientNo) override;
  int AsynConfirmPushMessageVer(unsigned int* clientNo, uint64_t version) override;

 private:
  // Records the call; the scripted result, or 0 after queueing the envelope.
  int queue(unsigned int* clientNo, uint32_t type, const std::string& body, bool front,
            const std::string& line);

  ECserviceManage& manager_;
  std::shared_ptr<CallLog> log_;
  std::mutex lock_;
  std::deque<int> script_;  // Guarded by lock_.
};
