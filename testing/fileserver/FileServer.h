#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testbed {

class ConnectorServer;
class ServerThread;

// The engine's file server on 127.0.0.1 with two faces, each on a port the kernel chooses:
//
// - port(): the file server proper, on plain sockets, because it must take the engine's own
//   HTTP dialect: the whole URL in the request line, no blank after a header's colon, an upload
//   resumed with "Range: bytes=o-len/len", kept connections probed with an empty line, and
//   replies a library will not write (a body delimited by the close). It takes attachment
//   uploads (".../Upload/Attach": checks sig, token and type, decodes kvd_params, stores the
//   file, answers {"statusCode":"000000","offset":"N"} and has the connector push the message
//   (type, user data, file name and size, the file's path "/files/<token>/<file name>", a
//   picture's with "_thum") to its receiver under the sender whose login holds the link id of
//   msgId, never the description's msgSender; a video gets its thumbnail, its first picture as
//   JPEG), log files
//   (".../Upload/Log"), speed-test results (".../Upload/IpSpeed") and the server-address file
//   (".../Download/Attach": checks sig and the 14-digit Authorization). A GET here serves a stored
//   file and closes.
// - lvsPort(): the download server (cpp-httplib): GET of a stored file ("/files/<name>" or
//   "/files/<name>/<file name>", and "<path>_thum": a video's thumbnail, else the same bytes),
//   200 with Content-Length, 206 with Content-Range for "Range: bytes=o-", 404 otherwise.
//
// Fault knobs, per path (the path without scheme, host and query, matched exactly or, for a path
// ending in "*", by prefix): any status or a body of the test's (on a GET, whether or not the
// path names a stored file), a cut after N body bytes, a Content-Length longer than the body, no
// Content-Length (plain port), silence after the head, a pause between 64 KiB chunks or a hold
// until released.
//
// It records every request (line, headers, decoded query and kvd_params, body MD5 and length).
// Threads: a thread per face and per plain connection; every public member is for any thread.
class FileServer {
 public:
  struct Options {
    std::string folder;  // where stored files go; must exist
    std::string companyId = "kalvendrop";
    std::string companyPwd = "qmw580";
    ConnectorServer* connector = nullptr;  // pushes uploaded attachments; none: no push
  };

  // A pause that lasts until release() (or the server stops); setting a fault holds again.
  static constexpr int kHold = -1;

  struct Fault {
    int status = 0;                   // answer with this status
    std::optional<std::string> body;  // answer with this body
    int64_t cutAfter = -1;            // close after this many body bytes, sent or received
    int64_t extraLength = 0;          // announce this many bytes more than the body
    bool noContentLength = false;     // plain port: the body ends with the close
    bool silenceAfterHead = false;    // a GET gets its head only; a POST no answer at all
    int pauseMs = 0;                  // between chunks of a body; kHold: until release()
  };

  struct Request {
    std::string face;  // "fileserver" or "lvs"
    uint64_t connection = 0;
    std::string method;
    std::string target;                            // as in the request line
    std::string path;                              // without scheme, host and query
    std::map<std::string, std::string> query;      // decoded
    std::map<std::string, std::string> headers;    // names in lower case
    std::map<std::string, std::string> kvdParams;  // decoded, for attachment uploads
    std::string bodyMd5;                           // lower-case hex; uploads only
    uint64_t bodyLength = 0;
    // Order of events on this server: when the head arrived, and when the request was answered
    // (0 until then; a request cut off or refused before its body stays at 0).
    uint64_t headSeq = 0;
    uint64_t doneSeq = 0;
  };

  // Answers ("statusCode") of refused uploads and address-file requests.
  static constexpr const char* kOk = "000000";
  static constexpr const char* kBadSignature = "400001";
  static constexpr const char* kBadArgument = "400002";
  static constexpr const char* kBadDescription = "400003";
  static constexpr const char* kBadRange = "400004";
  static constexpr const char* kUnknownSender = "400005";
  static constexpr const char* kNoAddressFile = "400006";

  explicit FileServer(Options options);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  int port() const { return port_; }
  int lvsPort() const;

  // Test data: stores `bytes` as "/files/<name>" and returns that path.
  std::string storeFile(const std::string& name, const std::string& bytes);
  // The local file behind a stored path ("/files/<name>", or "/files/<name>/<file name>" as
  // uploads are announced), whether or not it exists.
  std::string localFile(const std::string& path) const;
  // Uploaded log files and speed-test results, by arrival: their local files.
  std::vector<std::string> logUploads();
  std::vector<std::string> speedResults();

  // The answer to ".../Download/Attach": this file, or a statusCode refusal.
  void setAddressFile(const std::string& xml);
  void setAddressFileRefusal(const std::string& statusCode);

  void setFault(const std::string& path, Fault fault);
  void clearFaults();
  // Ends every hold.
  void release();

  std::vector<Request> requests();
  // Waits until `predicate` holds; evaluated after every recorded request and change.
  bool waitFor(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits for `count` requests whose path contains `fragment`.
  bool waitForRequests(const std::string& fragment, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // A server address file naming these connectors and this server as FileServer and LVS.
  static std::string AddressXml(uint32_t version, const std::vector<int>& connectorPorts,
                                int fileServerPort, int lvsPort);

 private:
  class Channel;
  struct Head;

  void acceptLoop();
  void serveConnection(int descriptor, uint64_t id);
  bool handleRequest(Channel& channel, const Head& head, uint64_t connection);
  bool uploadAttachment(Channel& channel, const Head& head, Request& request, size_t index);
  bool uploadStored(Channel& channel, const Head& head, Request& request, size_t index,
                    const std::string& file);
  bool answerAddressFile(Channel& channel, const Head& head, Request& request, size_t index);
  bool serveFile(Channel& channel, const Head& head);
  // The local file a GET of `path` serves (a thumbnail path: the thumbnail made for it, else the
  // file itself); empty outside "/files/".
  std::string servedFile(const std::string& path) const;
  // Writes "<file>_thum" from a video's first picture; none when it has no picture.
  static void makeVideoThumbnail(const std::string& file);
  void serveLvs(const void* request, void* response);
  // Receives the body into `file` (or nowhere) with the path's faults; false when cut.
  bool receiveBody(Channel& channel, const Head& head, const std::string& file, bool append,
                   Request& record);
  bool reply(Channel& channel, const Head& head, int status, const std::string& body);
  bool replyStatus(Channel& channel, const Head& head, const std::string& statusCode,
                   std::optional<uint64_t> offset = std::nullopt);

  std::optional<Fault> faultFor(const std::string& path);
  // Waits as the fault's pause says; false when the server stops meanwhile.
  bool pause(const Fault& fault);
  // Records a request whose head has arrived; its index.
  size_t record(Request& request);
  // Completes the record at `index` with `request` once it was answered.
  void complete(size_t index, Request& request);
  std::string sig() const;

  const Options options_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  std::vector<Request> requests_;
  std::map<std::string, Fault> faults_;
  std::optional<std::string> addressFile_;
  std::string addressRefusal_ = kNoAddressFile;
  std::vector<std::string> logUploads_;
  std::vector<std::string> speedResults_;
  bool released_ = false;    // holds end; a new fault sets holds again
  uint64_t generation_ = 0;  // counts records, for waitFor
  uint64_t sequence_ = 0;
  bool stopping_ = false;
  uint64_t nextUpload_ = 0;

  int listener_ = -1;
  int port_ = 0;
  int stopEvent_ = -1;  // readable once the server stops
  std::mutex connectionsLock_;
  std::list<std::thread> connections_;  // Guarded by connectionsLock_.
  std::thread acceptor_;

  std::unique_ptr<httplib::Server> lvs_;
  std::unique_ptr<ServerThread> lvsThread_;
};

// The engine's description of an upload, "{ 'key':'value',... }" with backslash escapes: its
// pairs, or none when it is not of that shape.
std::optional<std::map<std::string, std::string>> ParseKvdParamsText(const std::string& text);

}  // namespace testbed
