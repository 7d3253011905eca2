#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/FileClientText.h"
#include "servicecore/source/MediaThreadInfo.h"

class CoreClock;
class HttpConnection;
class HttpRequest;
class SerphoneCore;
struct SerphoneCoreCallbacks;

// One idle upload connection of the pool.
struct _Multiplex_HttpClientInfo {
  uint32_t id = 0;
  std::unique_ptr<HttpConnection> connection;
  uint32_t kind = 0;  // uploads use kind 0
};

// The engine core's HTTP file-transfer client: message attachments up to and down from the file
// server, the log upload, the server-address file download, the network check of the speed test
// and the speed-test result upload. Each transfer runs on a worker thread of its own and ends
// with exactly one end event of the core's event table (slot 50 upload, 51 log upload, 52
// download, 53 server-address file, 57 network check; progress through slot 54), raised on that
// worker. Transfer ids are client numbers of the service manager, so they never meet a request's.
//
// Start operations return 0 when the worker runs, or 171250 (an argument absent, empty, too long
// or unusable; nothing starts), 171255 (the id is in use) or 171259 (the client is stopping, or no
// thread could be started; no record is left). Every wait of a worker has a time-out, and
// StopTransfers ends them all.
//
// Threads: start operations and accessors from any thread (the client library's, the core's);
// workers as above. Locks: recordsLock_, poolLock_, addressLock_, workersLock_ and
// connectionsLock_ are leaves, taken briefly and never while calling out; interactiveLock_ is held
// for a whole interactive upload (its end event included) and may have the records lock and the
// connections lock taken under it.
class FileClient {
 public:
  // Bytes per file read and per network chunk.
  static constexpr int kChunk = 10240;
  // A download body that brings nothing for this long (milliseconds of the core's clock) fails.
  static constexpr int64_t kStallLimitMs = 30000;
  // How often a waiting worker looks at the core's clock and its stop flag.
  static constexpr int kReceiveSliceMs = 200;

  // The core's service manager is reached through `core` once transfers start.
  FileClient(SerphoneCore& core, CoreClock& clock);
  // Stops every transfer and waits for the workers before freeing records, locks or connections.
  ~FileClient();
  FileClient(const FileClient&) = delete;
  FileClient& operator=(const FileClient&) = delete;

  // The upload server (attachments, logs, speed-test results, server-address file). 0.
  int SetServerAddr(const char* host, int port);
  ServiceAddress serverAddr() const;
  // The LVS server of attachment downloads whose URL is a path.
  void SetDownloadAddr(const char* host, int port);
  ServiceAddress downloadAddr() const;

  // Clears every transfer's run flag, ends every wait at once, refuses further starts and waits
  // for all workers (a worker that calls this is not waited for by itself). 0.
  int StopTransfers();

  // Transfer records (records lock).
  uint32_t NewFileId();
  int AddMediaThreadInfo(uint32_t id, const _MediaThreadInfo& record);
  int GetMediaThreadInfo(uint32_t id, _MediaThreadInfo* record);
  int GetMediaThreadRunFlag(uint32_t id, int* flag);
  int DelMediaThreadInfo(uint32_t id);
  int ClearMediaThreadInfo();

  // The pool of idle upload connections (pool lock). Nothing in the engine fills it.
  int PopMultiplexHttpClient(uint32_t kind, _Multiplex_HttpClientInfo* entry);
  int CountMultiplexHttpClient(uint32_t kind, int* count);
  int AddMultiplexHttpClient(_Multiplex_HttpClientInfo entry);
  void ClearMultiplexHttpClient();

  // sig: upper-case hex MD5 of companyId followed by companyPwd; timestamp: the local time of
  // the core's clock as 14 digits. Neither is ever logged.
  void GetSigAndTimestamp(std::string* sig, std::string* timestamp, const char* companyId,
                          const char* companyPwd);

  // Attachments. `uuid`, `companyId`, `companyPwd`, `fileName`, `receiver` and `linkerid` are
  // required; `mcmType` is 1-3; message types 1-3 go one at a time over one kept connection.
  int AsynUploadFile(unsigned int* id, const char* fileurl, const char* uuid, const char* companyId,
                     const char* companyPwd, const char* fileName, const char* receiver,
                     const char* msgDomain, int msgType, uint32_t offset, int mcmType,
                     const char* linkerid);
  // `fileurl` and `fileName` are required. With an offset the file's first bytes are kept and
  // only the rest is fetched.
  int AsynDownloadFile(unsigned int* id, const char* fileurl, const char* uuid,
                       const char* fileName, uint32_t offset, int msgType);

  // Server orders. `fileName` is required for the log upload; the password, company id and
  // target for the server-address file; `ip` with count and time-out above 0 for the network
  // check (`useTcp` 1 probes over TCP, anything else over UDP). The id is written before the
  // worker starts.
  int AsynUploadLogFile(unsigned int* id, const char* fileurl, const char* fileName,
                        const char* companyId);
  int AsynDownloadServerFile(unsigned int* id, const char* fileurl, const char* companyPwd,
                             const char* companyId, const char* fileName, uint32_t offset,
                             uint32_t version, int msgType, uint32_t filePolicy);
  int AsynCheckNetStat(unsigned int* id, int policy, const char* clientIp, const char* ip, int port,
                       int useTcp, int count, int timeout, int interval);
  // Uploads the speed-test result file on the calling thread: the reply's statusCode, or a code.
  int synUpdateCheckNetResultPath(const char* fileName, const char* companyId);

  // Waits until no transfer has a record (every worker has finished its work, end event and
  // follow-up included); false after `timeout`.
  bool awaitNoTransfersForTest(std::chrono::milliseconds timeout);

 private:
  // Registers a connection in use so that StopTransfers can end its waits; one registered after
  // the stop is ended at once.
  class ActiveConnection {
   public:
    ActiveConnection(FileClient& client, HttpConnection* connection);
    ~ActiveConnection();
    ActiveConnection(const ActiveConnection&) = delete;
    ActiveConnection& operator=(const ActiveConnection&) = delete;

   private:
    FileClient& client_;
    HttpConnection* const connection_;
  };
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  // A download's body as it comes in.
  struct Body {
    uint64_t position = 0;  // where the next byte goes in the local file
    int64_t total = 0;      // for progress: the file's whole length, 0 when unknown
    bool progress = true;
    int statusCode = 0;  // a JSON refusal found in the first chunk
  };

  // Start steps 2-5: the id, the record, the worker. 0 or a start code.
  int startTransfer(unsigned int* id, _MediaThreadInfo record, const char* threadName,
                    void (FileClient::*body)(uint32_t id));
  void reapFinishedWorkersLocked();
  bool stopping() const { return stopping_.load(); }
  // Whether the transfer was stopped: its record gone or its run flag cleared.
  bool stopped(uint32_t id);

  // Thread bodies.
  void UploadFileThread(uint32_t id);
  void DownloadFileThread(uint32_t id);
  void UploadLogFileThread(uint32_t id);
  void DownloadServerFileThread(uint32_t id);
  void CheckNetStatThread(uint32_t id);

  // Workers: each returns its result after raising its end event.
  int onAsynUploadFile(uint32_t id, const _MediaThreadInfo& record);
  int onAsynUploadInteractiveFile(uint32_t id, const _MediaThreadInfo& record);
  int onAsynDownloadFile(uint32_t id, _MediaThreadInfo record);
  int onAsynUploadLogFile(uint32_t id, const _MediaThreadInfo& record);
  int onAsynDownloadServerFile(uint32_t id, const _MediaThreadInfo& record);
  int onAsynCheckNetStat(uint32_t id, const _MediaThreadInfo& record);

  // Shared steps.
  enum class UploadPath { kPlain, kInteractive };
  // Both upload workers: the upload, its log line and its end event.
  int runUpload(uint32_t id, const _MediaThreadInfo& record, UploadPath path, const char* logName);
  int uploadAttachment(uint32_t id, const _MediaThreadInfo& record, UploadPath path,
                       uint32_t* position);
  // The description of an upload (kvd_params) with the saved login.
  KvdParams describe(uint32_t id, const _MediaThreadInfo& record);
  int buildUploadHead(uint32_t id, const _MediaThreadInfo& record, UploadPath path, uint32_t length,
                      HttpRequest* request, std::optional<FileUrlTarget>* own);
  // Streams `length` bytes of `file` after the head; progress through slot 54 when `id` is set.
  int sendFileBody(std::optional<uint32_t> id, HttpConnection& connection, std::FILE* file,
                   uint32_t start, uint32_t length, uint32_t* position);
  // Reads the reply to an upload: its statusCode (and offset), 171252, 171253 or -1 with nothing.
  int readUploadReply(HttpConnection& connection, const char* logName, std::string* replyBody,
                      std::optional<uint32_t>* offset);
  int readReplyHead(HttpConnection& connection, int headLimit, DownloadReplyHead* head);
  // Sends `request` over a connection of its own, reads the reply head, lets `takeHead` accept
  // it (0) or end the transfer with a code, and receives the body into `file`.
  int fetch(uint32_t id, const HttpRequest& request, const std::string& host, int port,
            int headLimit, const std::function<int(const DownloadReplyHead&)>& takeHead,
            std::FILE* file, bool firstChunkStatus, Body* body);
  int receiveBody(uint32_t id, HttpConnection& connection, std::FILE* file,
                  const DownloadReplyHead& head, bool firstChunkStatus, Body* body);
  // The upload of a whole local file with a marker head (log files, speed-test results): the
  // reply's statusCode or a code; progress through slot 54 when `id` is set.
  int uploadWholeFile(std::optional<uint32_t> id, const std::string& fileName,
                      const std::string& url, const std::string& host,
                      const std::string& targetHost, int targetPort, const char* logName,
                      std::string* replyBody);
  // The URL of an upload-server job: `fileurl` with "http://" as it is (its target into
  // `target`), a path on the upload server, or the built-in path of `job` when empty. 0 or 171250.
  int serverJobUrl(const std::string& fileurl, const std::string& companyId, const char* job,
                   const std::string& query, std::string* url, FileUrlTarget* target);
  // A connection opened to `host`:`port`, or none (171251).
  std::unique_ptr<HttpConnection> openConnection(const std::string& host, int port);

  // End events.
  // The end of an attachment transfer: slot 50 or 52.
  using TransferEnd = void (*SerphoneCoreCallbacks::*)(SerphoneCore*, unsigned int, int, int,
                                                       _MediaThreadInfo*);
  void reportEnd(TransferEnd slot, uint32_t id, int result, uint32_t position,
                 _MediaThreadInfo* record);
  void reportProgress(uint32_t id, int64_t done, int64_t total);
  const SerphoneCoreCallbacks* events();

  SerphoneCore& core_;
  CoreClock& clock_;

  mutable std::mutex addressLock_;
  ServiceAddress server_;    // Guarded by addressLock_.
  ServiceAddress download_;  // Guarded by addressLock_.

  std::mutex recordsLock_;
  std::condition_variable recordsChanged_;
  std::map<uint32_t, _MediaThreadInfo> mediaThreads_;  // Guarded by recordsLock_.

  std::mutex poolLock_;
  std::map<uint32_t, _Multiplex_HttpClientInfo> multiplexClients_;  // Guarded by poolLock_.
  uint32_t poolIds_ = 0;                                            // Guarded by poolLock_.

  std::mutex interactiveLock_;
  std::unique_ptr<HttpConnection> interactiveClient_;  // Guarded by interactiveLock_.

  std::mutex connectionsLock_;
  std::set<HttpConnection*> active_;  // Guarded by connectionsLock_.
  // Network checks wait on this between probes; StopTransfers wakes them.
  std::condition_variable stopWake_;  // with connectionsLock_

  std::atomic<bool> stopping_{false};
  std::mutex workersLock_;
  std::list<Worker> workers_;  // Guarded by workersLock_.
};
