/*
 * Uploads and downloads attachments over HTTP, one worker thread for each transfer. A start call
 * checks and copies its arguments into a record, files it under a new id and starts the worker,
 * which takes its own copy, runs the transfer, reports progress and end through the core's
 * callbacks and finally removes the record. The record's keepGoing flag is how a running transfer
 * learns that it should end; StopTransfers clears the flags, aborts registered connections to wake
 * blocked workers, and joins them. Records, connections, workers, pool and addresses each have
 * their own lock, while interactiveLock_ is held for a whole interactive upload.
 */
#include "servicecore/source/FileClient.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "servicecore/source/Base64.h"
#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/FileClientInternal.h"
#include "servicecore/source/MD5.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/common.h"
#include "servicecore/source/http/HttpConnection.h"
#include "servicecore/source/http/HttpRequest.h"
#include "servicecore/source/http/HttpResponse.h"

// The object, its records and workers, and the attachment transfers. The server orders (log
// upload, server-address file, network check, speed-test result) are in FileClientServices.cc.

using namespace file_client_internal;

namespace {

// Uploads with a message type from 1 to this value take the interactive path; 0 and 4, for
// example, go the plain way.
constexpr int kMaxInteractiveType = 3;
constexpr int kMinMcmType = 1;
constexpr int kMaxMcmType = 3;
// The kind under which plain uploads look for a kept connection in the pool.
constexpr uint32_t kUploadPoolKind = 0;
constexpr int kSigAndTimestampBuffer = 72;

}  // namespace

// Registers a connection for as long as this object lives, so that StopTransfers can abort it from
// another thread. A null connection is accepted and ignored.
FileClient::ActiveConnection::ActiveConnection(FileClient& client, HttpConnection* connection)
    : client_(client), connection_(connection) {
  if (!connection_) return;
  std::lock_guard<std::mutex> hold(client_.connectionsLock_);
  client_.active_.insert(connection_);
  // Covers a stop that ran before the registration. StopTransfers sets stopping_ before it takes
  // this lock, so either its loop finds the connection or this check sees the flag.
  if (client_.stopping()) connection_->Abort();
}

// Takes the entry out under the same lock StopTransfers holds while it aborts, so the two cannot
// overlap.
FileClient::ActiveConnection::~ActiveConnection() {
  if (!connection_) return;
  std::lock_guard<std::mutex> hold(client_.connectionsLock_);
  client_.active_.erase(connection_);
}

FileClient::FileClient(SerphoneCore& core, CoreClock& clock) : core_(core), clock_(clock) {}

// The workers are stopped and joined first, because they use the records, the pool and the
// interactive connection released after that.
FileClient::~FileClient() {
  StopTransfers();
  ClearMediaThreadInfo();
  ClearMultiplexHttpClient();
  std::lock_guard<std::mutex> hold(interactiveLock_);
  interactiveClient_.reset();
}

int FileClient::SetServerAddr(const char* host, int port) {
  std::lock_guard<std::mutex> hold(addressLock_);
  // A null host is stored as an empty one. Host and port change together under the lock, so that a
  // reader never pairs an old host with a new port.
  server_ = {host ? host : "", port};
  return 0;
}

ServiceAddress FileClient::serverAddr() const {
  std::lock_guard<std::mutex> hold(addressLock_);
  return server_;
}

void FileClient::SetDownloadAddr(const char* host, int port) {
  std::lock_guard<std::mutex> hold(addressLock_);
  download_ = {host ? host : "", port};
}

ServiceAddress FileClient::downloadAddr() const {
  std::lock_guard<std::mutex> hold(addressLock_);
  return download_;
}

// Ends all transfers and waits for their threads. The flags stop workers between chunks, the
// aborts wake those blocked in the network, and the joins come last, because a join before them
// could wait for a full network time-out.
int FileClient::StopTransfers() {
  // Set before any lock is taken: startTransfer and ActiveConnection read it under their own locks
  // and so catch what the loops below have already passed.
  stopping_ = true;
  {
    std::lock_guard<std::mutex> hold(recordsLock_);
    for (auto& [id, record] : mediaThreads_) record.keepGoing = 0;
  }
  {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    for (HttpConnection* connection : active_) connection->Abort();
  }
  stopWake_.notify_all();
  std::list<Worker> own;
  // The list is emptied under the lock but joined outside it, since each worker needs workersLock_
  // to mark itself done. The loop repeats until a pass finds no worker, which also picks up one
  // added meanwhile.
  for (;;) {
    std::list<Worker> taken;
    {
      std::lock_guard<std::mutex> hold(workersLock_);
      taken.splice(taken.end(), workers_);
    }
    if (taken.empty()) break;
    for (auto it = taken.begin(); it != taken.end();) {
      auto next = std::next(it);
      // A callback may call this from a worker, and a thread cannot join itself, so its entry is
      // put aside. Splicing keeps the iterator valid that the thread still uses to mark itself
      // done.
      if (it->thread.get_id() == std::this_thread::get_id()) {
        own.splice(own.end(), taken, it);
      } else if (it->thread.joinable()) {
        it->thread.join();
      }
      it = next;
    }
  }
  // A worker that stops the client goes on after this returns; it stays to be joined later.
  std::lock_guard<std::mutex> hold(workersLock_);
  workers_.splice(workers_.end(), own);
  return 0;
}

// --- Records

uint32_t FileClient::NewFileId() { return core_.serviceManage().NewProtoClientNo(); }

int FileClient::AddMediaThreadInfo(uint32_t id, const _MediaThreadInfo& record) {
  std::lock_guard<std::mutex> hold(recordsLock_);
  // An existing record is never overwritten: a duplicate id is refused and the transfer that owns
  // it goes on undisturbed.
  if (!mediaThreads_.emplace(id, record).second) return kErrFileClientIdInUse;
  return 0;
}

// Hands out a copy, so that a worker can use the record without the lock. Later changes to
// keepGoing do not show in it; that is what GetMediaThreadRunFlag is for.
int FileClient::GetMediaThreadInfo(uint32_t id, _MediaThreadInfo* record) {
  std::lock_guard<std::mutex> hold(recordsLock_);
  auto found = mediaThreads_.find(id);
  if (found == mediaThreads_.end()) return kErrFileClientNoRecord;
  *record = found->second;
  return 0;
}

int FileClient::GetMediaThreadRunFlag(uint32_t id, int* flag) {
  std::lock_guard<std::mutex> hold(recordsLock_);
  auto found = mediaThreads_.find(id);
  if (found == mediaThreads_.end()) return kErrFileClientNoRecord;
  *flag = found->second.keepGoing;
  return 0;
}

// Removing the record of a running transfer also stops it, since a missing record counts as
// stopped. An unknown id is no error.
int FileClient::DelMediaThreadInfo(uint32_t id) {
  {
    std::lock_guard<std::mutex> hold(recordsLock_);
    mediaThreads_.erase(id);
  }
  recordsChanged_.notify_all();
  return 0;
}

// Workers remove their record after the end event, so once this returns true the started transfers
// have made their reports. It returns false on time-out.
bool FileClient::awaitNoTransfersForTest(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(recordsLock_);
  return recordsChanged_.wait_for(hold, timeout, [this] { return mediaThreads_.empty(); });
}

int FileClient::ClearMediaThreadInfo() {
  std::lock_guard<std::mutex> hold(recordsLock_);
  mediaThreads_.clear();
  return 0;
}

// True when the flag is cleared and also when the record is gone.
bool FileClient::stopped(uint32_t id) {
  int flag = 0;
  return GetMediaThreadRunFlag(id, &flag) != 0 || flag == 0;
}

// --- Pool

int FileClient::PopMultiplexHttpClient(uint32_t kind, _Multiplex_HttpClientInfo* entry) {
  std::lock_guard<std::mutex> hold(poolLock_);
  for (auto it = multiplexClients_.begin(); it != multiplexClients_.end(); ++it) {
    // Entries of other kinds are passed over, so the pool can hold connections and still be
    // reported as empty for this kind.
    if (it->second.kind != kind) continue;
    *entry = std::move(it->second);
    // The connection was moved to the caller, who owns it from here on; no second upload can pop
    // the same one.
    multiplexClients_.erase(it);
    return 0;
  }
  return kErrFileClientPoolEmpty;
}

// Gives two numbers: the entries of this kind through `count` and the size of the whole pool as
// the result. Two entries of kind 0 and one of kind 1 give 2 and 3 for kind 0.
int FileClient::CountMultiplexHttpClient(uint32_t kind, int* count) {
  std::lock_guard<std::mutex> hold(poolLock_);
  int matching = 0;
  for (const auto& [id, entry] : multiplexClients_) {
    if (entry.kind == kind) ++matching;
  }
  *count = matching;
  return static_cast<int>(multiplexClients_.size());
}

int FileClient::AddMultiplexHttpClient(_Multiplex_HttpClientInfo entry) {
  std::lock_guard<std::mutex> hold(poolLock_);
  // The pool assigns the id, whatever the caller put there. If the insertion fails, the entry and
  // its connection are released on return.
  entry.id = ++poolIds_;
  const uint32_t id = entry.id;
  if (!multiplexClients_.emplace(id, std::move(entry)).second) return kErrFileClientPoolInsert;
  return 0;
}

void FileClient::ClearMultiplexHttpClient() {
  std::lock_guard<std::mutex> hold(poolLock_);
  multiplexClients_.clear();
}

// The signature is the upper-case MD5 digest of company id and password joined without a
// separator, a null part counting as empty. The timestamp is the current local time.
void FileClient::GetSigAndTimestamp(std::string* sig, std::string* timestamp, const char* companyId,
                                    const char* companyPwd) {
  *sig = MD5(std::string(companyId ? companyId : "") + (companyPwd ? companyPwd : ""))
             .MD5HexDigest(/*upper=*/true);
  const time_t now = static_cast<time_t>(clock_.now());
  // localtime_r fills a local variable; localtime would share one static buffer among the worker
  // threads.
  std::tm local{};
  localtime_r(&now, &local);
  char digits[kSigAndTimestampBuffer];
  FormatTimeStamp(local, digits);
  *timestamp = digits;
}

// --- Starting a transfer

int FileClient::startTransfer(unsigned int* id, _MediaThreadInfo record, const char* threadName,
                              void (FileClient::*body)(uint32_t id)) {
  // The common start of uploads and downloads: record first, thread second, because the body
  // begins by looking its record up. The id comes from the service manager's client numbers and is
  // written out before the thread exists, so the caller knows it when the first event arrives; it
  // is written even if the start then fails.
  record.keepGoing = 1;
  const uint32_t newId = NewFileId();
  if (id) *id = newId;
  const int added = AddMediaThreadInfo(newId, record);
  if (added != 0) return added;

  std::lock_guard<std::mutex> hold(workersLock_);
  // Checked under workersLock_, which StopTransfers takes after setting the flag. Either this
  // start is refused, or its worker is in the list in time to be joined.
  if (stopping()) {
    DelMediaThreadInfo(newId);
    return kErrFileClientStopped;
  }
  // Finished threads are collected here, at the next start, so their entries do not pile up over a
  // long run.
  reapFinishedWorkersLocked();
  // The list entry is made before the thread, because the thread captures an iterator to it. List
  // iterators survive the insertions, removals and splices of other entries.
  workers_.emplace_back();
  auto worker = std::prev(workers_.end());
  try {
    worker->thread = std::thread([this, worker, newId, body, threadName] {
      // Linux allows 15 characters in a thread name and refuses longer ones; "DownloadFile" has
      // 12.
      pthread_setname_np(pthread_self(), threadName);
      (this->*body)(newId);
      // The lock keeps a very short transfer from marking itself done before the starter has
      // stored the thread object in the entry.
      std::lock_guard<std::mutex> done(workersLock_);
      worker->done = true;
    });
  } catch (const std::system_error&) {
    // std::thread throws when the system gives no thread. Entry and record are taken back, so that
    // no transfer is left that nobody runs.
    workers_.erase(worker);
    DelMediaThreadInfo(newId);
    SERPHONE_LOG("FileClient,no thread for fileId=%u\n", newId);
    return kErrFileClientStopped;
  }
  return 0;
}

// The caller holds workersLock_. Joining under it cannot deadlock: a worker sets `done` while
// holding that lock, so once the flag is seen here the worker has nothing left but to return.
void FileClient::reapFinishedWorkersLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    if (it->thread.joinable()) it->thread.join();
    it = workers_.erase(it);
  }
}

// Checks everything it can on the caller's thread, so that bad arguments come back as a result and
// not as an event. The file itself is opened later by the worker, so a missing file is reported
// through onUploadFile.
int FileClient::AsynUploadFile(unsigned int* id, const char* fileurl, const char* uuid,
                               const char* companyId, const char* companyPwd, const char* fileName,
                               const char* receiver, const char* msgDomain, int msgType,
                               uint32_t offset, int mcmType, const char* linkerid) {
  if (!given(uuid) || !given(companyId) || !given(companyPwd) || !given(fileName) ||
      !given(receiver) || !given(linkerid)) {
    return kErrFileClientInvalidArgument;
  }
  // The company credentials never reach the log.
  SERPHONE_LOG("AsynUploadFile,fileName=%s,uuid=%s,receiver=%s,msgType=%d,offset=%u,mcmType=%d",
               fileName, uuid, receiver, msgType, offset, mcmType);
  if (mcmType < kMinMcmType || mcmType > kMaxMcmType) return kErrFileClientInvalidArgument;
  // The address may be null, in which case buildUploadHead makes up the path; one that is given
  // must be usable.
  if (fileurl && !FileUrlUsable(fileurl)) return kErrFileClientInvalidArgument;

  _MediaThreadInfo record;
  record.mcmType = mcmType;
  record.msgType = msgType;
  record.offset = offset;
  // Each text is copied with its own limit, and the first that does not fit ends the chain and
  // refuses the whole upload.
  const bool fits = copyText(fileurl, _MediaThreadInfo::kFileUrlMax, &record.fileurl) &&
                    copyText(uuid, _MediaThreadInfo::kUuidMax, &record.uuid) &&
                    copyText(companyId, _MediaThreadInfo::kCompanyMax, &record.companyId) &&
                    copyText(companyPwd, _MediaThreadInfo::kCompanyMax, &record.companyPwd) &&
                    copyText(fileName, _MediaThreadInfo::kFileNameMax, &record.fileName) &&
                    copyText(receiver, _MediaThreadInfo::kReceiverMax, &record.receiver) &&
                    copyText(msgDomain, _MediaThreadInfo::kMsgDomainMax, &record.msgDomain) &&
                    copyText(linkerid, _MediaThreadInfo::kLinkerIdMax, &record.linkerid);
  if (!fits) return kErrFileClientInvalidArgument;
  // The description must fit whole; the id it will carry is at most ten digits long.
  if (!BuildKvdParams(describe(UINT32_MAX, record), KvdLayout::kPlain)) {
    return kErrFileClientInvalidArgument;
  }
  return startTransfer(id, std::move(record), "UploadFile", &FileClient::UploadFileThread);
}

int FileClient::AsynDownloadFile(unsigned int* id, const char* fileurl, const char* uuid,
                                 const char* fileName, uint32_t offset, int msgType) {
  // Only address and file name are required; a null uuid is allowed and logged as empty.
  if (!given(fileurl) || !given(fileName)) return kErrFileClientInvalidArgument;
  SERPHONE_LOG("AsynDownloadFile,fileName=%s,uuid=%s,fileurl=%s,msgType=%d,offset=%u", fileName,
               uuid ? uuid : "", fileurl, msgType, offset);
  if (!FileUrlUsable(fileurl)) return kErrFileClientInvalidArgument;
  _MediaThreadInfo record;
  record.msgType = msgType;
  record.offset = offset;
  const bool fits = copyText(fileurl, _MediaThreadInfo::kFileUrlMax, &record.fileurl) &&
                    copyText(uuid, _MediaThreadInfo::kUuidMax, &record.uuid) &&
                    copyText(fileName, _MediaThreadInfo::kFileNameMax, &record.fileName);
  if (!fits) return kErrFileClientInvalidArgument;
  return startTransfer(id, std::move(record), "DownloadFile", &FileClient::DownloadFileThread);
}

// --- Thread bodies

void FileClient::UploadFileThread(uint32_t id) {
  // The worker's own copy; the shared record stays behind for its keepGoing flag. Without a record
  // nothing is sent and no end is reported.
  _MediaThreadInfo record;
  if (GetMediaThreadInfo(id, &record) == 0) {
    if (record.msgType >= 1 && record.msgType <= kMaxInteractiveType) {
      onAsynUploadInteractiveFile(id, record);
    } else {
      onAsynUploadFile(id, record);
    }
  }
  // Last on purpose: until here the record lets the transfer be stopped and keeps
  // awaitNoTransfersForTest waiting.
  DelMediaThreadInfo(id);
}

void FileClient::DownloadFileThread(uint32_t id) {
  _MediaThreadInfo record;
  const int copied = GetMediaThreadInfo(id, &record);
  if (copied == 0) {
    onAsynDownloadFile(id, record);
  } else {
    // Unlike an upload, a download whose record is gone still reports its end, with the lookup
    // error and an empty record.
    reportEnd(&SerphoneCoreCallbacks::onDownloadFile, id, copied, 0, &record);
  }
  DelMediaThreadInfo(id);
}

// --- Events

const SerphoneCoreCallbacks* FileClient::events() { return core_.callbacks(); }

// `slot` is a pointer to a member of the callback table, which lets uploads and downloads share
// this code. A missing table or an empty slot drops the event.
void FileClient::reportEnd(TransferEnd slot, uint32_t id, int result, uint32_t position,
                           _MediaThreadInfo* record) {
  const SerphoneCoreCallbacks* table = events();
  if (table && table->*slot) (table->*slot)(&core_, id, result, static_cast<int>(position), record);
}

void FileClient::reportProgress(uint32_t id, int64_t done, int64_t total) {
  const SerphoneCoreCallbacks* table = events();
  if (table && table->onProgressReport) {
    // The callback takes int, so both 64-bit values are narrowed here.
    table->onProgressReport(&core_, id, static_cast<int>(done), static_cast<int>(total));
  }
}

// --- Uploads

int FileClient::onAsynUploadFile(uint32_t id, const _MediaThreadInfo& record) {
  return runUpload(id, record, UploadPath::kPlain, "onAsynUploadFile");
}

int FileClient::onAsynUploadInteractiveFile(uint32_t id, const _MediaThreadInfo& record) {
  // Held for the whole upload and its end event, so interactive uploads run one after another and
  // share interactiveClient_ without mixing their requests. Others wait here on their own threads.
  std::lock_guard<std::mutex> hold(interactiveLock_);
  return runUpload(id, record, UploadPath::kInteractive, "onAsynUploadInteractiveFile");
}

int FileClient::runUpload(uint32_t id, const _MediaThreadInfo& record, UploadPath path,
                          const char* logName) {
  // Starts at the requested offset, so an upload that fails before sending anything reports the
  // place to resume from.
  uint32_t position = record.offset;
  int result = uploadAttachment(id, record, path, &position);
  // An abort shows up as some connection error; this turns it into the stop it was. An upload that
  // had already succeeded stays a success.
  if (result != 0 && stopped(id)) result = kErrFileClientStopped;
  SERPHONE_LOG("%s,ret=%d,fileId=%u,offset=%u", logName, result, id, position);
  // The callback takes a pointer it may write through, so it gets a copy and not the const record.
  _MediaThreadInfo copy = record;
  reportEnd(&SerphoneCoreCallbacks::onUploadFile, id, result, position, &copy);
  return result;
}

// Collects the description sent along with an upload, from the record and from the login saved at
// this moment. AsynUploadFile calls it as a trial and buildUploadHead calls it again, so a login
// change in between can alter the result.
KvdParams FileClient::describe(uint32_t id, const _MediaThreadInfo& record) {
  const SavedLogin login = core_.serviceManage().savedLogin();
  KvdParams params;
  params.msgType = record.msgType;
  params.msgSender = login.userName;
  params.msgReceiver = record.receiver;
  params.msgDomain = record.msgDomain;
  // Only the last part of the local path is sent, cut to the limit; the directories stay private
  // to the device.
  params.msgFileName = baseName(record.fileName).substr(0, kBaseNameMax);
  params.appId = login.appId;
  params.deviceNo = login.imei;
  params.deviceType = static_cast<int>(login.device);
  params.linkerid = record.linkerid;
  params.fileId = id;
  return params;
}

// Fills in the request head and picks the target. An absolute http address sets `own` and so gets
// its own connection; otherwise `own` stays empty and the configured server is used.
int FileClient::buildUploadHead(uint32_t id, const _MediaThreadInfo& record, UploadPath path,
                                uint32_t length, HttpRequest* request,
                                std::optional<FileUrlTarget>* own) {
  std::string sig, timestamp;
  GetSigAndTimestamp(&sig, &timestamp, record.companyId.c_str(), record.companyPwd.c_str());
  // The token is percent-encoded because the uuid is free text; signature and type hold only hex
  // digits and a number.
  const std::string query = "?sig=" + sig + "&token=" + PercentEncode(record.uuid) +
                            "&type=" + std::to_string(record.mcmType);
  std::string url;
  std::string host;
  if (IsHttpUrl(record.fileurl)) {
    FileUrlTarget target;
    if (!ParseFileUrlTarget(record.fileurl, /*portRequired=*/true, &target)) {
      return kErrFileClientInvalidArgument;
    }
    url = record.fileurl + query;
    host = target.hostHeader;
    *own = std::move(target);
  } else {
    const ServiceAddress server = serverAddr();
    // An empty address means the company's standard upload path, while any other text that is no
    // http address is taken as a path on the configured server.
    const std::string path = record.fileurl.empty()
                                 ? kCorpPath + PercentEncode(record.companyId) + "/Upload/Attach"
                                 : record.fileurl;
    url = "http://" + hostAndPort(server) + path + query;
    host = hostAndPort(server);
  }
  if (url.size() > kUrlMax || host.size() > kHostHeaderMax) return kErrFileClientInvalidArgument;

  const auto kvd = BuildKvdParams(describe(id, record), path == UploadPath::kInteractive
                                                            ? KvdLayout::kInteractive
                                                            : KvdLayout::kPlain);
  // Tried before with the largest id, but it can still fail here if the saved login has changed or
  // the interactive layout needs more room.
  if (!kvd) return kErrFileClientInvalidArgument;
  std::string encoded(static_cast<size_t>(EncodeBase64Size(static_cast<int>(kvd->size()))), '\0');
  EncodeBase64(encoded.data(), reinterpret_cast<const unsigned char*>(kvd->data()),
               static_cast<int>(kvd->size()));
  // The size computed beforehand is an upper bound, so the string is cut back to the text really
  // written.
  encoded.resize(std::strlen(encoded.c_str()));

  request->SetMethod(HTTP_METHOD_POST);
  request->SetURI(url.c_str());
  request->SetAccept(kJson);
  request->SetContentType(kOctetStream);
  request->SetHost(host.c_str());
  request->SetConnection("keep-alive");
  // Only the length goes into the head; sendFileBody sends the bytes, so a large file is never
  // held in memory as a whole.
  request->SetContentData(HttpMessage::kNoDataMarker, static_cast<int>(length));
  request->SetKvdParams(encoded.c_str());
  return 0;
}

std::unique_ptr<HttpConnection> FileClient::openConnection(const std::string& host, int port) {
  auto connection = std::make_unique<HttpConnection>(host, port);
  // Registered for the connecting itself, so that a stop can break off a connect that hangs. The
  // registration ends on return, and callers register the connection again for their own use.
  ActiveConnection active(*this, connection.get());
  // AF_INET restricts this to IPv4.
  if (!connection->Connect(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    SERPHONE_LOG("FileClient,%s\n", connection->LastError().c_str());
    return nullptr;
  }
  return connection;
}

// Opens and measures the file, builds the head, chooses a connection, sends head and body and
// reads the reply. All local checks come before the connection, so a bad file or offset costs no
// network traffic.
int FileClient::uploadAttachment(uint32_t id, const _MediaThreadInfo& record, UploadPath path,
                                 uint32_t* position) {
  FileBuffer buffer;
  File file = openFile(record.fileName, "rb", buffer);
  if (!file) return kErrFileClientFileOpen;
  const int64_t length = fileLength(file.get());
  if (length < 0) return kErrFileClientFileOpen;
  // Lengths travel as int in the head and the events.
  if (length > INT_MAX) return kErrFileClientInvalidArgument;
  HttpRequest request;
  if (record.offset != 0) {
    // The offset must leave at least one byte to send: for a file of 1000 bytes, 999 is accepted
    // and 1000 refused.
    if (record.offset >= length) return kErrFileClientResumeOffset;
    if (fseeko(file.get(), record.offset, SEEK_SET) != 0) return kErrFileClientFileOpen;
    // The range names the file's length where the last byte's index would stand; servers
    // expect it that way.
    const std::string range = "bytes=" + std::to_string(record.offset) + "-" +
                              std::to_string(length) + "/" + std::to_string(length);
    request.SetRange(range.c_str());
  }
  // With a length of 1000 and an offset of 400, 600 bytes are announced and sent, while the
  // reported position runs from 400 to 1000.
  const uint32_t bodyLength = static_cast<uint32_t>(length) - record.offset;
  std::optional<FileUrlTarget> own;
  int result = buildUploadHead(id, record, path, bodyLength, &request, &own);
  if (result != 0) return result;
  std::string head;
  result = encodeHead(request, &head);
  if (result != 0) return result;

  // The connection: a URL's own, the kept one of interactive uploads, or a new one.
  std::unique_ptr<HttpConnection> opened;
  HttpConnection* connection = nullptr;
  if (own) {
    opened = openConnection(own->host, own->port);
    connection = opened.get();
  } else if (path == UploadPath::kInteractive) {
    // The server may have closed the kept connection since the last upload. The probe finds that
    // out before a request is spent on it, and a new connection replaces it below.
    if (interactiveClient_ && !interactiveClient_->Probe()) {
      SERPHONE_LOG(
          "onAsynUploadInteractiveFile,MultiplexHttpClient,sendHttpRequestData "
          "err,fileId=%u,m_socket=%d",
          id, interactiveClient_->Socket());
      interactiveClient_.reset();
    }
    if (!interactiveClient_) {
      const ServiceAddress server = serverAddr();
      interactiveClient_ = openConnection(server.host, server.port);
    }
    connection = interactiveClient_.get();
  } else {
    _Multiplex_HttpClientInfo pooled;
    // The order matters: the entry holds a connection only if the pop succeeded. One that fails
    // the probe is closed when `pooled` goes out of scope.
    if (PopMultiplexHttpClient(kUploadPoolKind, &pooled) == 0 && pooled.connection->Probe()) {
      SERPHONE_LOG("onAsynUploadFile,MultiplexHttpClient,ok,fileId=%u,m_socket=%d", id,
                   pooled.connection->Socket());
      opened = std::move(pooled.connection);
    } else {
      const ServiceAddress server = serverAddr();
      opened = openConnection(server.host, server.port);
    }
    connection = opened.get();
  }
  if (!connection) return kErrFileClientConnectFailed;
  // Pooled and kept connections did not pass through openConnection in this upload, so here they
  // become abortable for the first time.
  ActiveConnection active(*this, connection);

  const int sent = connection->SendAll(head.data(), static_cast<int>(head.size()));
  SERPHONE_LOG(
      "%s,sendHttpRequestData,ret=%d,fileId=%u,m_socket=%d",
      path == UploadPath::kInteractive ? "onAsynUploadInteractiveFile" : "onAsynUploadFile", sent,
      id, connection->Socket());
  *position = record.offset;
  result = sendFileBody(id, *connection, file.get(), record.offset, bodyLength, position);
  if (result == 0) {
    std::string reply;
    std::optional<uint32_t> offset;
    result = readUploadReply(*connection, "onAsynUploadFile", &reply, &offset);
    // The server's own count, if the reply carries one, replaces the number of bytes sent: it says
    // what really arrived.
    if (offset) *position = *offset;
  }
  // A kept connection that failed mid-way cannot carry the next upload.
  if (result != 0 && path == UploadPath::kInteractive && !own) interactiveClient_.reset();
  return result;
}

// Sends exactly `length` bytes from the file's current place, so the caller must have moved there;
// `start` only serves the progress total. Without an id the sending can be neither stopped by a
// flag nor reported.
int FileClient::sendFileBody(std::optional<uint32_t> id, HttpConnection& connection,
                             std::FILE* file, uint32_t start, uint32_t length, uint32_t* position) {
  std::vector<char> buffer(kChunk);
  uint32_t sent = 0;
  const int64_t total = static_cast<int64_t>(start) + length;
  while (sent < length) {
    // Never more than was announced, even if the file has grown since it was measured.
    const size_t want = std::min<size_t>(kChunk, length - sent);
    const size_t read = std::fread(buffer.data(), 1, want, file);
    // The head announced the length: a file that shrank cannot keep that promise.
    if (read == 0) return kErrFileClientFileOpen;
    if (id) {
      int flag = 0;
      // Looked at before each chunk, so a stop takes effect without waiting for the rest of the
      // file.
      if (GetMediaThreadRunFlag(*id, &flag) != 0 || flag == 0) return kErrFileClientStopped;
    }
    // `more` is false only for the last chunk, so the connection knows when nothing further
    // follows.
    const bool last = sent + read >= length;
    if (connection.SendAll(buffer.data(), static_cast<int>(read), /*more=*/!last) != 0) {
      return kErrFileClientSendFailed;
    }
    sent += static_cast<uint32_t>(read);
    *position += static_cast<uint32_t>(read);
    if (id) reportProgress(*id, *position, total);
  }
  return 0;
}

// Reads the reply in two layers: the HTTP status must be 200, and then the status code inside the
// body becomes the result, so a refusal by the server reaches onUploadFile under its own number.
int FileClient::readUploadReply(HttpConnection& connection, const char* logName,
                                std::string* replyBody, std::optional<uint32_t>* offset) {
  HttpResponse response;
  const int read = connection.ReadResponse(&response);
  if (read != 0 || response.GetStatusCode() != 200) {
    SERPHONE_LOG("%s,response.GetStatusCode()=%d", logName, response.GetStatusCode());
    return kErrFileClientUploadStatus;
  }
  *replyBody = response.GetData();
  int statusCode = 0;
  const int parsed = ParseStatusCodeReply(response.GetData(), &statusCode, offset);
  return parsed != 0 ? parsed : statusCode;
}

// --- Downloads

int FileClient::readReplyHead(HttpConnection& connection, int headLimit, DownloadReplyHead* head) {
  std::vector<char> buffer(HttpConnection::kMaxHeaderBytes + 1);
  const int kept = connection.ReadHeader(buffer.data(), static_cast<int>(buffer.size()));
  // Negative means the head did not fit, 0 that the connection gave nothing; the two are reported
  // apart.
  if (kept < 0) return kErrFileClientHeadTooLong;
  if (kept < 1) return kErrFileClientNoReplyHead;
  return ParseDownloadReplyHead(std::string_view(buffer.data(), static_cast<size_t>(kept)),
                                static_cast<size_t>(headLimit), head);
}

// Copies the reply body to the file until the announced length is reached or, if none was given,
// until the server closes. A length of 0 ends at once with success.
int FileClient::receiveBody(uint32_t id, HttpConnection& connection, std::FILE* file,
                            const DownloadReplyHead& head, bool firstChunkStatus, Body* body) {
  std::vector<char> buffer(kChunk);
  // Short receive slices bring the loop back to the stop flag even when nothing arrives. A single
  // empty slice is no error; only kStallLimitMs without a byte is.
  connection.SetReceiveTimeout(kReceiveSliceMs);
  const bool known = head.contentLength >= 0;
  int64_t received = 0;
  // Monotonic time, so that setting the device's clock neither cuts a slow download short nor
  // keeps a dead one alive.
  int64_t stallSince = clock_.monotonicMilliseconds();
  while (!known || received < head.contentLength) {
    int flag = 0;
    if (GetMediaThreadRunFlag(id, &flag) != 0 || flag == 0) return kErrFileClientStopped;
    const int64_t want = known ? std::min<int64_t>(kChunk, head.contentLength - received) : kChunk;
    const int n = connection.RecvAll(buffer.data(), static_cast<int>(want));
    if (n > 0) {
      // A server may answer with a status message in place of the file. If the first chunk parses
      // as one with a code other than 0, the code goes into `body` and nothing is written; a
      // result of 0 alone therefore does not mean that a file arrived.
      if (firstChunkStatus && received == 0) {
        int statusCode = 0;
        std::optional<uint32_t> ignored;
        if (ParseStatusCodeReply(std::string_view(buffer.data(), static_cast<size_t>(n)),
                                 &statusCode, &ignored) == 0 &&
            statusCode != 0) {
          body->statusCode = statusCode;
          return 0;
        }
      }
      if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
        return kErrFileClientFileOpen;
      }
      received += n;
      body->position += static_cast<uint64_t>(n);
      if (body->progress) reportProgress(id, static_cast<int64_t>(body->position), body->total);
      // Each received byte restarts the stall limit, so a slow but steady download may last as
      // long as it likes.
      stallSince = clock_.monotonicMilliseconds();
    }
    // Asked even after data came in, because one call can deliver the last bytes and also meet the
    // end of the connection.
    switch (connection.LastReceiveEnd()) {
      case HttpConnection::ReceiveEnd::kPeerClosed:
        // Without a length the close ends the body; with one it came too early.
        return known && received < head.contentLength ? kErrFileClientStalled : 0;
      case HttpConnection::ReceiveEnd::kFailed:
      case HttpConnection::ReceiveEnd::kAborted:
        return kErrFileClientStalled;
      case HttpConnection::ReceiveEnd::kTimedOut:
        // With a known length of 1000, a server that falls silent at 700 ends here once the limit
        // has passed, and `body` keeps the position to resume from.
        if (n == 0 && clock_.monotonicMilliseconds() - stallSince >= kStallLimitMs) {
          return kErrFileClientStalled;
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

// One GET from connecting to the last byte. `takeHead` decides on the reply before any of the body
// is read; a result other than 0 ends the fetch and is passed on unchanged.
int FileClient::fetch(uint32_t id, const HttpRequest& request, const std::string& host, int port,
                      int headLimit, const std::function<int(const DownloadReplyHead&)>& takeHead,
                      std::FILE* file, bool firstChunkStatus, Body* body) {
  std::string text;
  // Encoded before connecting, so a head that cannot be built opens no connection.
  int result = encodeHead(request, &text);
  if (result != 0) return result;
  std::unique_ptr<HttpConnection> connection = openConnection(host, port);
  if (!connection) return kErrFileClientConnectFailed;
  ActiveConnection active(*this, connection.get());
  const int sent = connection->SendAll(text.data(), static_cast<int>(text.size()));
  SERPHONE_LOG("FileClient,fetch,ret=%d,fileId=%u,m_socket=%d", sent, id, connection->Socket());
  DownloadReplyHead reply;
  result = readReplyHead(*connection, headLimit, &reply);
  // Asked before the chunked check, so an error status is reported as itself even when its body is
  // chunked, which receiveBody cannot read.
  if (result == 0) result = takeHead(reply);
  if (result == 0 && reply.chunked) result = kErrFileClientNoBlankLine;
  if (result != 0) return result;
  return receiveBody(id, *connection, file, reply, firstChunkStatus, body);
}

// Prepares the local file, works out the address, fetches, and reports the end once the file is
// closed. The record comes by value because the callback receives a pointer it may write through.
int FileClient::onAsynDownloadFile(uint32_t id, _MediaThreadInfo record) {
  Body body;
  int result = 0;
  {
    // Declared before the file and therefore destroyed after it.
    FileBuffer buffer;
    File file;
    uint64_t start = 0;
    if (record.offset == 0) {
      file = openFile(record.fileName, "wb", buffer);
    } else {
      // A resumed download keeps the bytes the file already holds up to the offset.
      file = openFile(record.fileName, "r+b", buffer);
      // The file to be resumed does not exist: an empty one is created, its length of 0 makes
      // `start` 0, and the download begins at the front.
      if (!file) file = openFile(record.fileName, "w+b", buffer);
      const int64_t length = file ? fileLength(file.get()) : -1;
      // Resuming cannot leave a gap: with an offset of 1000 but only 600 bytes on disk the request
      // starts at 600, and with 1500 bytes the file is cut back to 1000.
      if (length >= 0) start = std::min<uint64_t>(record.offset, static_cast<uint64_t>(length));
      if (length < 0 || ftruncate(fileno(file.get()), static_cast<off_t>(start)) != 0 ||
          fseeko(file.get(), static_cast<off_t>(start), SEEK_SET) != 0) {
        file.reset();
      }
    }
    body.position = start;
    result = file ? 0 : kErrFileClientFileOpen;

    std::string uri;
    std::string host;
    FileUrlTarget target;
    if (result == 0 && IsHttpUrl(record.fileurl)) {
      if (!ParseFileUrlTarget(record.fileurl, /*portRequired=*/false, &target)) {
        result = kErrFileClientInvalidArgument;
      } else if (target.hostHeader.find(':') == std::string::npos) {
        SERPHONE_LOG("onAsynDownloadFile,NO TCP port, default 80,fileId=%u", id);
      }
      uri = record.fileurl;
      host = target.hostHeader;
    } else if (result == 0) {
      // An address without http is a path on the download server, which is configured apart from
      // the upload server.
      const ServiceAddress lvs = downloadAddr();
      target.host = lvs.host;
      target.port = lvs.port;
      uri = "http://" + hostAndPort(lvs) + record.fileurl;
      host = hostAndPort(lvs);
      if (host.size() > kHostHeaderMax || uri.size() > kUrlMax) {
        result = kErrFileClientInvalidArgument;
      }
    }

    if (result == 0) {
      HttpRequest request;
      request.SetMethod(HTTP_METHOD_GET);
      request.SetURI(uri.c_str());
      request.SetAccept(kOctetStream);
      request.SetHost(host.c_str());
      if (record.offset != 0) {
        // Asks from where the local file really ends, which may lie before the requested offset.
        request.SetRange(("bytes=" + std::to_string(start) + "-").c_str());
        request.SetAcceptRanges("bytes");
      }
      std::FILE* out = file.get();
      const auto takeHead = [&](const DownloadReplyHead& reply) {
        // Any other status becomes the result itself, so a missing file is reported as 404.
        if (reply.status != 200 && reply.status != 206) return reply.status;
        // A whole file replaces what the local file held; a range may start before the offset.
        uint64_t serverStart = 0;
        if (reply.contentRange) {
          const auto rangeStart = ParseContentRangeStart(*reply.contentRange);
          // A range that begins behind the local end would leave a hole in the file. With 600
          // bytes held, a start of 500 is accepted and 700 refused.
          if (!rangeStart || *rangeStart > body.position) return kErrFileClientContentRange;
          serverStart = *rangeStart;
        } else if (reply.status == 206) {
          // A partial reply that names no range is taken to start where it was asked to. A 200
          // without a range keeps serverStart at 0 and so starts the file over.
          serverStart = body.position;
        }
        // Cuts the file back to where the server begins, so that old bytes neither precede the new
        // ones wrongly nor remain after their end.
        if (serverStart != body.position) {
          body.position = serverStart;
          if (ftruncate(fileno(out), static_cast<off_t>(serverStart)) != 0 ||
              fseeko(out, static_cast<off_t>(serverStart), SEEK_SET) != 0) {
            return kErrFileClientFileOpen;
          }
        }
        // The total covers the whole file, not just this reply: 600 bytes held and 400 announced
        // make 1000. It stays 0 when the length is unknown.
        body.total = reply.contentLength >= 0
                         ? static_cast<int64_t>(body.position) + reply.contentLength
                         : 0;
        return 0;
      };
      result = fetch(id, request, target.host, target.port, HttpConnection::kMaxHeaderBytes,
                     takeHead, out, /*firstChunkStatus=*/false, &body);
    }
    // Buffered bytes may fail only now, for example on a full disk, and the download must not
    // count as a success then. An earlier error keeps precedence.
    if (file && std::fflush(file.get()) != 0 && result == 0) result = kErrFileClientFileOpen;
  }
  // As with uploads, a stop outweighs the connection error it caused but not a finished download.
  if (result != 0 && stopped(id)) result = kErrFileClientStopped;
  const uint32_t position = static_cast<uint32_t>(body.position);
  SERPHONE_LOG("onAsynDownloadFile,ret=%d,fileId=%u,offset=%u", result, id, position);
  reportEnd(&SerphoneCoreCallbacks::onDownloadFile, id, result, position, &record);
  return result;
}
