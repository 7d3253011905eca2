/*
 * Carries out jobs against the service's file server and measures the delay and loss to a given
 * host. An Asyn call checks its arguments, copies them into a record and passes it to
 * startTransfer with the thread method to run. That method reads the record back by id, lets its
 * onAsyn worker do the job, and deletes the record last; the outcome reaches the caller through
 * the callback table. Both uploads share serverJobUrl and uploadWholeFile, but the speed-test one
 * works in the caller's thread and answers by return value alone. The network check runs a second
 * thread, which it coordinates through connectionsLock_ and stopWake_.
 */
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>

#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/FileClientInternal.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/http/HttpConnection.h"
#include "servicecore/source/http/HttpResponse.h"

// The file client's server orders: the log upload, the server-address file download, the
// network check with its probe sender, and the speed-test result upload.

using namespace file_client_internal;

namespace {

// A probe goes out at this full size: its number as text, then zero bytes.
constexpr int kProbeBytes = 32;
constexpr int kProbeReadBytes = 31;
// Start value of the minimum, which also marks that no reply has been counted; it is turned into
// -1 before the result is reported.
constexpr int kNoMinimum = 99999999;
constexpr int kServerFileHeadMax = 1024;

// Taken from the steady clock, so a change of the wall clock during a check cannot distort a
// delay.
int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The decimal number at the start of a probe's echo (0 when none).
int64_t probeStamp(const char* bytes, int length) {
  // Reading stops at the first byte that is no digit, so "250" followed by zero bytes gives 250.
  // The limit is tested after each digit, which keeps the 64-bit value from overflowing however
  // many digits arrive; "2147483648" already gives 0.
  int64_t value = 0;
  for (int i = 0; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    value = value * 10 + (bytes[i] - '0');
    if (value > INT_MAX) return 0;
  }
  return value;
}

}  // namespace

// --- Start operations

int FileClient::AsynUploadLogFile(unsigned int* id, const char* fileurl, const char* fileName,
                                  const char* companyId) {
  if (!given(fileName)) return kErrFileClientInvalidArgument;
  // A null fileurl is allowed and stays empty in the record, which later makes serverJobUrl build
  // the default path.
  if (fileurl && !FileUrlUsable(fileurl)) return kErrFileClientInvalidArgument;
  _MediaThreadInfo record;
  // An argument that is too long is refused, not cut, and no transfer is started for it.
  const bool fits = copyText(fileurl, _MediaThreadInfo::kFileUrlMax, &record.fileurl) &&
                    copyText(fileName, _MediaThreadInfo::kFileNameMax, &record.fileName) &&
                    copyText(companyId, _MediaThreadInfo::kCompanyMax, &record.companyId);
  if (!fits) return kErrFileClientInvalidArgument;
  return startTransfer(id, std::move(record), "UploadLogFile", &FileClient::UploadLogFileThread);
}

int FileClient::AsynDownloadServerFile(unsigned int* id, const char* fileurl,
                                       const char* companyPwd, const char* companyId,
                                       const char* fileName, uint32_t offset, uint32_t version,
                                       int msgType, uint32_t filePolicy) {
  if (!given(companyPwd) || !given(companyId) || !given(fileName)) {
    return kErrFileClientInvalidArgument;
  }
  if (fileurl && !FileUrlUsable(fileurl)) return kErrFileClientInvalidArgument;
  _MediaThreadInfo record;
  record.offset = offset;
  record.version = version;
  record.msgType = msgType;
  record.filePolicy = filePolicy;
  const bool fits = copyText(fileurl, _MediaThreadInfo::kFileUrlMax, &record.fileurl) &&
                    copyText(companyPwd, _MediaThreadInfo::kCompanyMax, &record.companyPwd) &&
                    copyText(companyId, _MediaThreadInfo::kCompanyMax, &record.companyId) &&
                    copyText(fileName, _MediaThreadInfo::kFileNameMax, &record.fileName);
  if (!fits) return kErrFileClientInvalidArgument;
  return startTransfer(id, std::move(record), "DownloadSrvFile",
                       &FileClient::DownloadServerFileThread);
}

int FileClient::AsynCheckNetStat(unsigned int* id, int policy, const char* clientIp, const char* ip,
                                 int port, int useTcp, int count, int timeout, int interval) {
  // Both numbers must be positive: their product is the time budget of the check, and the loss is
  // a fraction of count.
  if (!given(ip) || count <= 0 || timeout <= 0) return kErrFileClientInvalidArgument;
  _MediaThreadInfo record;
  record.policy = policy;
  record.port = port;
  record.useTcp = useTcp;
  record.count = count;
  record.timeout = timeout;
  record.interval = std::max(interval, 0);
  // The zero point of the check. The sender stamps its probes relative to it and the receiver
  // subtracts it again, so both must use this same value.
  record.startTime = static_cast<uint64_t>(steadyMilliseconds());
  const bool fits =
      copyText(ip, _MediaThreadInfo::kIpMax, &record.ip) &&
      (!given(clientIp) || copyText(clientIp, _MediaThreadInfo::kIpMax, &record.clientIp));
  if (!fits) return kErrFileClientInvalidArgument;
  return startTransfer(id, std::move(record), "CheckNetStat", &FileClient::CheckNetStatThread);
}

// --- Shared steps

int FileClient::serverJobUrl(const std::string& fileurl, const std::string& companyId,
                             const char* job, const std::string& query, std::string* url,
                             FileUrlTarget* target) {
  // A full URL names its own server and must include a port; everything else is sent to the
  // current service address.
  if (IsHttpUrl(fileurl)) {
    if (!ParseFileUrlTarget(fileurl, /*portRequired=*/true, target)) {
      return kErrFileClientInvalidArgument;
    }
    *url = fileurl + query;
  } else {
    const ServiceAddress server = serverAddr();
    target->host = server.host;
    target->port = server.port;
    target->hostHeader = hostAndPort(server);
    // A given path is used as it stands. With none, companyId "a b" and job "/Upload/Log" give
    // "/2015-03-26/Corp/a%20b/Upload/Log"; the encoding also keeps a slash in the id from adding a
    // path segment.
    const std::string path = fileurl.empty() ? kCorpPath + PercentEncode(companyId) + job : fileurl;
    *url = "http://" + target->hostHeader + path + query;
  }
  // Tested after both branches, so the limit covers the URL with its query.
  if (url->size() > kUrlMax || target->hostHeader.size() > kHostHeaderMax) {
    return kErrFileClientInvalidArgument;
  }
  return 0;
}

// Posts one file from its first byte and reads the server's answer into replyBody. The file is
// opened and the head encoded before connecting, so a local error costs no connection. An empty id
// stands for an upload that has no record.
int FileClient::uploadWholeFile(std::optional<uint32_t> id, const std::string& fileName,
                                const std::string& url, const std::string& host,
                                const std::string& targetHost, int targetPort, const char* logName,
                                std::string* replyBody) {
  FileBuffer buffer;
  File file = openFile(fileName, "rb", buffer);
  if (!file) return kErrFileClientFileOpen;
  const int64_t length = fileLength(file.get());
  if (length < 0) return kErrFileClientFileOpen;
  // The length is passed on as an int and as a uint32_t; this bound makes both conversions exact.
  if (length > INT_MAX) return kErrFileClientInvalidArgument;
  HttpRequest request;
  request.SetMethod(HTTP_METHOD_POST);
  request.SetURI(url.c_str());
  request.SetAccept(kJson);
  request.SetContentType(kOctetStream);
  request.SetHost(host.c_str());
  // Only the length goes into the request here; the bytes follow from sendFileBody once the head
  // has been sent.
  request.SetContentData(HttpMessage::kNoDataMarker, static_cast<int>(length));
  std::string head;
  int result = encodeHead(request, &head);
  if (result != 0) return result;
  std::unique_ptr<HttpConnection> connection = openConnection(targetHost, targetPort);
  if (!connection) return kErrFileClientConnectFailed;
  // Declared after the connection, so it is destroyed first and never outlives the object it
  // points to.
  ActiveConnection active(*this, connection.get());
  if (connection->SendAll(head.data(), static_cast<int>(head.size())) != 0) {
    return kErrFileClientSendFailed;
  }
  uint32_t position = 0;
  result = sendFileBody(id, *connection, file.get(), 0, static_cast<uint32_t>(length), &position);
  if (result != 0) return result;
  std::optional<uint32_t> ignored;
  return readUploadReply(*connection, logName, replyBody, &ignored);
}

// --- Log upload

void FileClient::UploadLogFileThread(uint32_t id) {
  _MediaThreadInfo record;
  // When the record cannot be read, the callback is made here with that error; otherwise the
  // worker makes it. Either way it is called once, and the record is deleted only after it has
  // returned.
  int result = GetMediaThreadInfo(id, &record);
  if (result == 0) {
    onAsynUploadLogFile(id, record);
  } else {
    const SerphoneCoreCallbacks* table = events();
    if (table && table->onUploadLogFile) table->onUploadLogFile(&core_, id, result);
  }
  DelMediaThreadInfo(id);
}

int FileClient::onAsynUploadLogFile(uint32_t id, const _MediaThreadInfo& record) {
  const SavedLogin login = core_.serviceManage().savedLogin();
  // Only the last path component is sent: "/var/log/a b.txt" becomes "a%20b.txt". The cut to 255
  // bytes comes before the encoding, so it cannot split a %XX group.
  const std::string query =
      "?appId=" + PercentEncode(login.appId) + "&userName=" + PercentEncode(login.userName) +
      "&fileName=" + PercentEncode(baseName(record.fileName).substr(0, kBaseNameMax));
  std::string url;
  FileUrlTarget target;
  std::string reply;
  int result = serverJobUrl(record.fileurl, record.companyId, "/Upload/Log", query, &url, &target);
  if (result == 0) {
    result = uploadWholeFile(id, record.fileName, url, target.hostHeader, target.host, target.port,
                             "onAsynUploadLogFile", &reply);
  }
  // A stop may show up as a failed send or read, so an error is replaced by the stop code. An
  // upload that had already succeeded stays a success.
  if (result != 0 && stopped(id)) result = kErrFileClientStopped;
  SERPHONE_LOG("onAsynUploadLogFile,ret=%d,msgId=%u,fileName=%s,strUri=%s,ContentData()=%s", result,
               id, record.fileName.c_str(), url.c_str(), reply.c_str());
  const SerphoneCoreCallbacks* table = events();
  if (table && table->onUploadLogFile) table->onUploadLogFile(&core_, id, result);
  return result;
}

// --- Server-address file download

void FileClient::DownloadServerFileThread(uint32_t id) {
  _MediaThreadInfo record;
  const int copied = GetMediaThreadInfo(id, &record);
  if (copied == 0) {
    onAsynDownloadServerFile(id, record);
  } else {
    const SerphoneCoreCallbacks* table = events();
    if (table && table->onDownloadServerFile) {
      table->onDownloadServerFile(&core_, id, copied, 0, &record);
    }
  }
  DelMediaThreadInfo(id);
}

int FileClient::onAsynDownloadServerFile(uint32_t id, const _MediaThreadInfo& record) {
  Body body;
  body.progress = false;
  int result = 0;
  {
    // Mode "wb" empties an existing file at this point, before the URL is built or a connection is
    // made.
    File file(std::fopen(record.fileName.c_str(), "wb"));
    if (!file) result = kErrFileClientFileOpen;
    std::string sig, timestamp;
    // The two values come from one call and travel in one request: sig in the URL's query,
    // timestamp in the authorization data.
    GetSigAndTimestamp(&sig, &timestamp, record.companyId.c_str(), record.companyPwd.c_str());
    std::string url;
    FileUrlTarget target;
    if (result == 0) {
      result = serverJobUrl(record.fileurl, record.companyId, "/Download/Attach", "?sig=" + sig,
                            &url, &target);
    }
    // For msgType 3 and version 7 the body reads { 'type':'3','version':'7'}.
    const std::string request = "{ 'type':'" + std::to_string(record.msgType) + "','version':'" +
                                std::to_string(record.version) + "'}";
    if (result == 0) {
      HttpRequest head;
      head.SetMethod(HTTP_METHOD_POST);
      head.SetURI(url.c_str());
      head.SetAccept(kJson);
      head.SetContentType(kOctetStream);
      head.SetAuthorizationData(timestamp.c_str());
      head.SetHost(target.hostHeader.c_str());
      head.SetContentData(request.c_str(), static_cast<int>(request.size()));
      // The request asks for no range, so only 200 is accepted; another status, 206 included, is
      // returned as the error code.
      const auto takeHead = [](const DownloadReplyHead& reply) {
        return reply.status == 200 ? 0 : reply.status;
      };
      result = fetch(id, head, target.host, target.port, kServerFileHeadMax, takeHead, file.get(),
                     /*firstChunkStatus=*/true, &body);
      // A transfer that worked can still carry a refusal from the server, so its statusCode
      // becomes the result.
      if (result == 0) result = body.statusCode;
    }
    // FileCloser ignores what fclose returns, so a failed write of the last buffered bytes has to
    // be noticed here. It does not replace an earlier error. The file is closed at the end of this
    // block, before the callback runs.
    if (file && std::fflush(file.get()) != 0 && result == 0) result = kErrFileClientFileOpen;
  }
  if (result != 0 && stopped(id)) result = kErrFileClientStopped;
  SERPHONE_LOG("onAsynDownloadServerFile,ret=%d,fileId=%u,version=%u", result, id, record.version);
  // The callback gets its own copy, so changes it makes do not reach the worker's record.
  _MediaThreadInfo copy = record;
  const SerphoneCoreCallbacks* table = events();
  if (table && table->onDownloadServerFile) {
    table->onDownloadServerFile(&core_, id, result, static_cast<int>(body.position), &copy);
  }
  return result;
}

// --- Network check

void FileClient::CheckNetStatThread(uint32_t id) {
  _MediaThreadInfo record;
  const int copied = GetMediaThreadInfo(id, &record);
  if (copied == 0) {
    onAsynCheckNetStat(id, record);
  } else {
    const SerphoneCoreCallbacks* table = events();
    if (table && table->onCheckNetStat) {
      table->onCheckNetStat(&core_, id, copied, -1, -1, -1, &record, 0.0f);
    }
  }
  DelMediaThreadInfo(id);
}

// Measures delay and loss with two threads: the sender writes stamped probes at the given interval
// while this one reads the echoes, until count replies have come, the time budget is spent, the
// peer ends the connection or the client is stopping.
int FileClient::onAsynCheckNetStat(uint32_t id, const _MediaThreadInfo& record) {
  int result = 0;
  int revCount = 0;
  int64_t sum = 0;
  int minimum = kNoMinimum;
  int maximum = -1;
  float loss = 0.0f;
  int average = -1;

  HttpConnection connection(record.ip, record.port);
  // Only the value 1 selects TCP; any other value means UDP.
  const bool tcp = record.useTcp == 1;
  {
    ActiveConnection active(*this, &connection);
    if (!connection.Connect(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM,
                            tcp ? IPPROTO_TCP : IPPROTO_UDP)) {
      result = kErrFileClientConnectFailed;
    }
  }
  if (result == 0) {
    ActiveConnection active(*this, &connection);
    // The sender paces the probes; it is stopped and joined before the connection closes.
    bool senderDone = false;  // Guarded by connectionsLock_.
    // The thread uses record, connection and senderDone by reference, so it must be joined inside
    // this block. Destroying a std::thread that is still joinable would end the process.
    std::thread sender;
    try {
      sender = std::thread([&] {
        pthread_setname_np(pthread_self(), "CheckNetSend");
        for (int sent = 0; sent < record.count; ++sent) {
          char probe[kProbeBytes] = {};
          // The stamp is the milliseconds since startTime: a probe sent 250 ms after it carries
          // "250". Ten digits at most and the closing zero fit easily.
          std::snprintf(
              probe, sizeof probe, "%u",
              static_cast<unsigned>(steadyMilliseconds() - static_cast<int64_t>(record.startTime)));
          if (connection.SendAll(probe, kProbeBytes) != 0) break;
          std::unique_lock<std::mutex> hold(connectionsLock_);
          // Serves both as the pause between probes and as the stop signal. The condition is
          // tested under the lock before waiting, so a stop that came earlier is not missed, and
          // an interval of 0 goes straight on.
          if (stopWake_.wait_for(hold, std::chrono::milliseconds(record.interval),
                                 [&] { return senderDone || stopping(); })) {
            break;
          }
        }
      });
    } catch (const std::system_error&) {
      // The check continues without probes; if nothing arrives, loss ends at 1.0 and the delays at
      // -1 while result stays 0.
      SERPHONE_LOG("onAsynCheckNetStat,msgId=%u,no sender thread", id);
    }

    // One budget for the whole check, not a limit per probe: 10 probes with a timeout of 1000 give
    // 10000 ms. The 64-bit product cannot overflow.
    const int64_t budget = static_cast<int64_t>(record.count) * record.timeout;
    const int64_t begin = steadyMilliseconds();
    for (;;) {
      const int64_t elapsed = steadyMilliseconds() - begin;
      if (elapsed >= budget || revCount >= record.count || stopping()) break;
      // Each read may wait only for what is left, 7500 ms after 2500 of 10000, so reads do not
      // stretch the check. The test above guarantees at least 1 ms.
      connection.SetReceiveTimeout(static_cast<int>(std::min<int64_t>(budget - elapsed, INT_MAX)));
      char reply[kProbeReadBytes] = {};
      const int n = connection.RecvAll(reply, kProbeReadBytes);
      SERPHONE_LOG("onAsynCheckNetStat,msgId=%u,msglen=%d\n", id, n);
      // An empty or failed read (a refused port, a time-out) is no answer.
      if (n <= 0) {
        // After a close or an abort no further reply can come. Other failures are tried again
        // until the budget is spent.
        const auto end = connection.LastReceiveEnd();
        if (end == HttpConnection::ReceiveEnd::kPeerClosed ||
            end == HttpConnection::ReceiveEnd::kAborted) {
          break;
        }
        continue;
      }
      ++revCount;
      // Both terms count from startTime: a reply stamped 250 and read at 290 has a delay of 40 ms.
      const int64_t delay =
          steadyMilliseconds() - static_cast<int64_t>(record.startTime) - probeStamp(reply, n);
      // A delay of zero or less adds nothing to the sum, but the reply still counts in revCount
      // and so in the average.
      if (delay > 0) sum += delay;
      minimum = static_cast<int>(std::min<int64_t>(minimum, delay));
      maximum = static_cast<int>(std::max<int64_t>(maximum, delay));
    }
    {
      // Set under the lock the sender tests it with, so the change cannot slip in between its test
      // and its wait, where the wake-up would be lost.
      std::lock_guard<std::mutex> hold(connectionsLock_);
      senderDone = true;
    }
    stopWake_.notify_all();
    // Not joinable when the thread could not be started; join would then throw.
    if (sender.joinable()) sender.join();
    // With 8 replies to 10 probes the loss is 0.2.
    loss = 1.0f - static_cast<float>(revCount) / static_cast<float>(record.count);
    average = revCount > 0 ? static_cast<int>(sum / revCount) : -1;
    SERPHONE_LOG(
        "onAsynCheckNetStat,msgId=%u,minDelay=%d,maxDelay=%d,avgdelay=%d,sendcount=%d,"
        "revCount=%d,lost=%f,",
        id, minimum == kNoMinimum ? -1 : minimum, maximum, average, record.count, revCount,
        static_cast<double>(loss));
  }
  connection.Close();
  if (minimum == kNoMinimum) minimum = -1;
  // Unlike in the transfers above, a stop also replaces a result of 0, because the loop leaves on
  // stopping() without setting an error.
  if (stopped(id)) result = kErrFileClientStopped;
  _MediaThreadInfo copy = record;
  const SerphoneCoreCallbacks* table = events();
  if (table && table->onCheckNetStat) {
    table->onCheckNetStat(&core_, id, result, average, minimum, maximum, &copy, loss);
  }
  return result;
}

// --- Speed-test result upload

int FileClient::synUpdateCheckNetResultPath(const char* fileName, const char* companyId) {
  if (!fileName || !companyId) return kErrFileClientInvalidArgument;
  // This call does not go through startTransfer, so it tests for a stopping client itself.
  if (stopping()) return kErrFileClientStopped;
  std::string url;
  FileUrlTarget target;
  std::string reply;
  // The empty fileurl makes serverJobUrl use the service address and build the path from
  // companyId.
  int result = serverJobUrl("", companyId, "/Upload/IpSpeed", "", &url, &target);
  if (result == 0) {
    result = uploadWholeFile(std::nullopt, fileName, url, target.hostHeader, target.host,
                             target.port, "synUpdateCheckNetResultPath", &reply);
  }
  SERPHONE_LOG("synUpdateCheckNetResultPath,ret=%d,ContentData()=%s", result, reply.c_str());
  return result;
}
