/*
 * Runs two HTTP servers over one folder for tests: a hand-written one on plain sockets that takes
 * uploads, answers the address file and serves downloads, and an httplib one that serves the same
 * files. Requests are recorded on arrival, and an upload's record is completed once its body is
 * in. Faults set per path change replies and slow, hold or cut transfers on both servers. lock_
 * guards the settings and records, changed_ wakes held transfers as well as waiting tests, and
 * stopEvent_ ends the socket waits when the server is destroyed.
 */
#include "testing/fileserver/FileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Base64.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/uikit/UIImage.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/MD5.h"
#include "testing/appserver/ServerThread.h"
#include "testing/connector/ConnectorServer.h"

namespace testbed {

namespace {

constexpr size_t kChunk = 64 * 1024;
// A connection ends when more than this is buffered without the blank line that closes a request
// head.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxSmallBody = 64 * 1024;
constexpr const char* kFilesPath = "/files/";
constexpr const char* kThumbSuffix = "_thum";
constexpr uint32_t kVideoType = 3;
constexpr uint32_t kPictureType = 4;
// A video's thumbnail: its first picture, upright, within these pixels, as JPEG.
constexpr CGSize kVideoThumbnailLimit = {360, 480};
constexpr double kVideoThumbnailQuality = 0.6;
constexpr size_t kAuthorizationDigits = 14;

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%2F" into "/" and leaves a malformed or cut-off escape such as "%zz" or a final "%2" as
// it stands. A plus sign is not turned into a blank.
std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits a request target into its path and decoded query; an absolute URL loses its scheme and
// host first.
void splitTarget(const std::string& target, std::string* path,
                 std::map<std::string, std::string>* query) {
  std::string rest = target;
  if (rest.rfind("http://", 0) == 0) {
    const size_t slash = rest.find('/', 7);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  const size_t mark = rest.find('?');
  *path = rest.substr(0, mark);
  if (mark == std::string::npos) return;
  const std::string text = rest.substr(mark + 1);
  size_t at = 0;
  // "a=1&b" gives a the value "1" and b an empty one. After the last pair at lies beyond
  // text.size(), which ends the loop. Empty pairs are skipped, and a repeated key keeps its last
  // value.
  while (at <= text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const size_t equals = pair.find('=');
    if (!pair.empty()) {
      (*query)[percentDecode(pair.substr(0, equals))] =
          equals == std::string::npos ? "" : percentDecode(pair.substr(equals + 1));
    }
    at = end + 1;
  }
}

// A name safe to use as one file name.
bool plainName(const std::string& name) {
  // Dots are allowed inside a name, but these two alone would name directories. A slash is not
  // among the accepted characters, so a plain name cannot span folders.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A missing file counts as 0 bytes, so an upload that wants to resume above offset 0 is refused
// when nothing was stored before.
uint64_t fileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

bool readNumber(const std::string& text, uint64_t* value) {
  // At most 18 digits keep the value below 10^18, which fits both uint64_t and the int64_t of
  // contentLength.
  if (text.empty() || text.size() > 18) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = number;
  return true;
}

// "bytes=o-len/len" as the engine writes an upload's range.
bool parseUploadRange(const std::string& value, uint64_t* offset, uint64_t* total) {
  if (value.rfind("bytes=", 0) != 0) return false;
  const std::string rest = value.substr(6);
  const size_t dash = rest.find('-');
  const size_t slash = rest.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  uint64_t end = 0;
  // "bytes=100-500/500" gives offset 100 and total 500. The end must equal the total and the
  // offset must lie below it, so a range runs to the end of the file and holds at least one byte.
  return readNumber(rest.substr(0, dash), offset) &&
         readNumber(rest.substr(dash + 1, slash - dash - 1), &end) &&
         readNumber(rest.substr(slash + 1), total) && end == *total && *offset < *total;
}

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// Reads a flat map of quoted texts such as {'msgId': '7|12', 'msgType': '4'}. Whatever stands
// before the first opening brace or after the closing one is ignored. An empty map, a comma before
// the closing brace, a missing colon or an unclosed quote yields nullopt.
std::optional<std::map<std::string, std::string>> ParseKvdParamsText(const std::string& text) {
  std::map<std::string, std::string> pairs;
  size_t at = text.find('{');
  if (at == std::string::npos) return std::nullopt;
  ++at;
  auto skipBlanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  // Appends one quoted text to out and leaves at just behind its closing quote. A backslash takes
  // the next character literally, so \' does not end the text.
  auto quoted = [&](std::string* out) {
    skipBlanks();
    if (at >= text.size() || text[at] != '\'') return false;
    for (++at; at < text.size(); ++at) {
      if (text[at] == '\\' && at + 1 < text.size()) {
        *out += text[++at];
      } else if (text[at] == '\'') {
        ++at;
        return true;
      } else {
        *out += text[at];
      }
    }
    return false;
  };
  for (;;) {
    std::string key, value;
    if (!quoted(&key)) return std::nullopt;
    skipBlanks();
    if (at >= text.size() || text[at++] != ':') return std::nullopt;
    if (!quoted(&value)) return std::nullopt;
    pairs[key] = value;
    skipBlanks();
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    if (at < text.size() && text[at] == '}') return pairs;
    return std::nullopt;
  }
}

// --- One plain connection

struct FileServer::Head {
  std::string method;
  std::string target;
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;
  bool keepAlive = true;
  // Stays -1 when the header is missing or not a plain number; the upload handlers refuse such a
  // request.
  int64_t contentLength = -1;

  // name must be in lower case, as parseHead stores it. A missing header reads as empty, just like
  // one without a value.
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// A plain connection: buffered reads and whole writes that end when the server stops.
class FileServer::Channel {
 public:
  Channel(int descriptor, int stopEvent) : descriptor_(descriptor), stopEvent_(stopEvent) {}
  // The channel owns its connection's descriptor but not stopEvent_, which all connections share
  // and the server closes.
  ~Channel() { ::close(descriptor_); }

  // More bytes into the buffer; false at the peer's close, an error or the server's stop. The
  // socket is read first and waited on only when it has nothing, so that a client writing in
  // small blocks costs one call per block.
  bool fill() {
    char chunk[kChunk];
    for (;;) {
      const ssize_t n = ::recv(descriptor_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd entries[2] = {{descriptor_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
      const int ready = ::poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || entries[1].revents) return false;
    }
  }

  bool sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next request head; empty lines before it are skipped, as kept connections are probed
  // with them.
  bool readHead(Head* head) {
    for (;;) {
      while (buffer.rfind("\r\n", 0) == 0) buffer.erase(0, 2);
      const size_t end = buffer.find("\r\n\r\n");
      // The 4 covers the blank line's "\r\n\r\n". What follows it in the buffer already belongs to
      // the body, and receiveBody starts from there.
      if (end != std::string::npos) return parseHead(buffer.substr(0, end), head, end + 4);
      if (buffer.size() > kMaxHead || !fill()) return false;
    }
  }

  std::string buffer;

 private:
  bool parseHead(const std::string& text, Head* head, size_t used) {
    buffer.erase(0, used);
    size_t line = text.find("\r\n");
    const std::string first = text.substr(0, line);
    const size_t space = first.find(' ');
    // Without a blank in the line, space + 1 wraps to 0; the check below then rejects the line.
    const size_t second = first.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return false;
    head->method = first.substr(0, space);
    head->target = first.substr(space + 1, second - space - 1);
    splitTarget(head->target, &head->path, &head->query);
    while (line != std::string::npos) {
      const size_t start = line + 2;
      line = text.find("\r\n", start);
      // For the last header line is npos, so the length is huge and substr stops at the end of the
      // text. The loop ends after this header.
      const std::string header = text.substr(start, line - start);
      const size_t colon = header.find(':');
      if (colon == std::string::npos) continue;
      head->headers[lower(trim(header.substr(0, colon)))] = trim(header.substr(colon + 1));
    }
    head->keepAlive = lower(head->header("connection")) != "close";
    uint64_t length = 0;
    if (readNumber(head->header("content-length"), &length)) {
      head->contentLength = static_cast<int64_t>(length);
    }
    return true;
  }

  const int descriptor_;
  const int stopEvent_;
};

// --- The server

FileServer::FileServer(Options options) : options_(std::move(options)) {
  // The folders are made before any thread starts, since the handlers open files in them without
  // creating them.
  std::filesystem::create_directories(options_.folder + "/files");
  std::filesystem::create_directories(options_.folder + "/logs");
  std::filesystem::create_directories(options_.folder + "/speed");

  // Nothing reads this event, so once the destructor has written it, it stays readable and ends
  // the waits of the acceptor and of every connection, not just of the first one to notice.
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 64);
  // The address was bound with port 0, for which the kernel picks a free port; getsockname reads
  // back which one.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });

  lvs_ = std::make_unique<httplib::Server>();
  lvs_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    serveLvs(&request, &response);
  });
  lvsThread_ = std::make_unique<ServerThread>(*lvs_);
}

// The order matters. stopping_ and changed_ free transfers waiting in pause, and the stop event
// ends the socket waits. The acceptor is joined before the connection list is taken, so no thread
// can be added to it afterwards. The descriptors are closed last, when no thread polls them any
// more.
FileServer::~FileServer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  const uint64_t one = 1;
  (void)::write(stopEvent_, &one, sizeof one);
  lvsThread_.reset();
  acceptor_.join();
  std::list<std::thread> connections;
  {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  ::close(listener_);
  ::close(stopEvent_);
}

int FileServer::lvsPort() const { return lvsThread_->port(); }

void FileServer::acceptLoop() {
  uint64_t nextId = 1;
  for (;;) {
    pollfd entries[2] = {{listener_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    const int ready = ::poll(entries, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || entries[1].revents) return;
    const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor < 0) continue;
    // Requests recorded with the same id came over the same connection.
    const uint64_t id = nextId++;
    std::lock_guard<std::mutex> hold(connectionsLock_);
    // Threads of finished connections stay in the list too; the destructor joins them all.
    connections_.emplace_back([this, descriptor, id] { serveConnection(descriptor, id); });
  }
}

void FileServer::serveConnection(int descriptor, uint64_t id) {
  Channel channel(descriptor, stopEvent_);
  Head head;
  while (channel.readHead(&head)) {
    if (!handleRequest(channel, head, id) || !head.keepAlive) return;
    // parseHead only adds to the query and headers and may leave contentLength alone, so a reused
    // Head would carry values over from the previous request.
    head = Head();
  }
}

// Returns whether the connection can carry another request. The request is recorded before it is
// dispatched, so refused ones show up as well; index tells complete which record to replace.
bool FileServer::handleRequest(Channel& channel, const Head& head, uint64_t connection) {
  Request request;
  request.face = "fileserver";
  request.connection = connection;
  request.method = head.method;
  request.target = head.target;
  request.path = head.path;
  request.query = head.query;
  request.headers = head.headers;
  const size_t index = record(request);
  if (head.method == "GET") return serveFile(channel, head);
  if (head.method != "POST") return reply(channel, head, 404, "");
  if (endsWith(head.path, "/Upload/Attach")) return uploadAttachment(channel, head, request, index);
  if (endsWith(head.path, "/Download/Attach")) {
    return answerAddressFile(channel, head, request, index);
  }
  if (endsWith(head.path, "/Upload/Log")) {
    const std::string name = head.query.count("fileName") ? head.query.at("fileName") : "";
    // "&& false" sends the refusal but still reports the connection as finished, whatever the
    // reply returned; the unread body would otherwise be parsed as the next head.
    if (!plainName(name)) return replyStatus(channel, head, kBadArgument) && false;
    std::string file;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The counter keeps two uploads of the same name apart, as in "1-a.log" and "2-a.log". The
      // speed results draw on it too, so numbers do not repeat across the two folders.
      file = options_.folder + "/logs/" + std::to_string(++nextUpload_) + "-" + name;
    }
    return uploadStored(channel, head, request, index, file);
  }
  if (endsWith(head.path, "/Upload/IpSpeed")) {
    std::string file;
    {
      std::lock_guard<std::mutex> hold(lock_);
      file = options_.folder + "/speed/" + std::to_string(++nextUpload_) + ".gz";
    }
    return uploadStored(channel, head, request, index, file);
  }
  return reply(channel, head, 404, "");
}

// The digest is in upper case and callers compare it as text, so the same digest in lower case is
// refused.
std::string FileServer::sig() const {
  return MD5(options_.companyId + options_.companyPwd).MD5HexDigest(/*upper=*/true);
}

// Checks the request, brings the stored file to the offset, takes the body and answers; a whole
// attachment is then announced through the connector. Checks run in the order signature,
// arguments, description, sender, range, and the first that fails decides the status.
bool FileServer::uploadAttachment(Channel& channel, const Head& head, Request& request,
                                  size_t index) {
  // A refusal leaves the body unread, so the connection ends with it.
  const std::string corp = "/Corp/" + options_.companyId + "/Upload/Attach";
  if (!endsWith(head.path, corp) || head.query.count("sig") == 0 || head.query.at("sig") != sig()) {
    return replyStatus(channel, head, kBadSignature) && false;
  }
  const std::string token = head.query.count("token") ? head.query.at("token") : "";
  const std::string type = head.query.count("type") ? head.query.at("type") : "";
  if (!plainName(token) || (type != "1" && type != "2" && type != "3") || head.contentLength < 0) {
    return replyStatus(channel, head, kBadArgument) && false;
  }
  const auto decoded = platform::Base64::decode(head.header("kvd_params"));
  const auto kvd = decoded ? ParseKvdParamsText(*decoded) : std::nullopt;
  if (!kvd) return replyStatus(channel, head, kBadDescription) && false;
  request.kvdParams = *kvd;
  const std::string msgId = kvd->count("msgId") ? kvd->at("msgId") : "";
  // The link id is the part before the first bar: "7|12" gives "7". Without a bar find returns
  // npos and the whole text is taken.
  const std::string linkId = msgId.substr(0, msgId.find('|'));
  std::string sender;
  // Without a connector the upload is stored but no sender is looked up and nothing is announced.
  if (options_.connector) {
    sender = options_.connector->accountOfLink(linkId);
    if (sender.empty()) return replyStatus(channel, head, kUnknownSender) && false;
  }

  const std::string file = localFile(kFilesPath + token);
  uint64_t offset = 0;
  uint64_t total = static_cast<uint64_t>(head.contentLength);
  const std::string range = head.header("range");
  if (!range.empty()) {
    // With offset 100 and total 500 the body must have 400 bytes, and at least 100 must be stored
    // already, so that the file gets no gap.
    if (!parseUploadRange(range, &offset, &total) ||
        static_cast<uint64_t>(head.contentLength) != total - offset || fileSize(file) < offset) {
      return replyStatus(channel, head, kBadRange) && false;
    }
  }
  // resize_file needs an existing file, so an empty one is made first.
  if (!std::filesystem::exists(file)) std::ofstream(file, std::ios::binary);
  std::error_code error;
  // Drops what was stored beyond the point of resumption: 150 bytes with offset 100 leave 100, to
  // which the body is appended. Without a range the offset is 0, so an earlier upload under the
  // same token is replaced.
  std::filesystem::resize_file(file, offset, error);
  // A client that sent this header may hold its body back until the interim answer. Sending it
  // after the checks lets a refused client learn so before it sends the body.
  if (lower(head.header("expect")) == "100-continue" &&
      !channel.sendAll("HTTP/1.1 100 Continue\r\n\r\n")) {
    return false;
  }
  // After a broken transfer the bytes that did arrive stay in the file, so a later request can
  // resume behind them. The record is then not completed.
  if (!receiveBody(channel, head, file, /*append=*/true, request)) return false;
  const uint64_t stored = fileSize(file);
  // Done before the reply, so a test whose client has the answer also finds the finished record.
  complete(index, request);
  // The result is only kept here: a whole upload is announced even if its reply could not be sent.
  const bool answered = replyStatus(channel, head, kOk, stored);
  if (options_.connector && stored == total) {
    PushMsgInner message;
    const auto value = [&](const char* key) {
      return kvd->count(key) ? kvd->at(key) : std::string();
    };
    // A missing msgType reads as an empty text, which atoi turns into 0, neither a picture nor a
    // video.
    message.set_msgtype(static_cast<uint32_t>(std::atoi(value("msgType").c_str())));
    message.set_msgreceiver(value("msgReceiver"));
    message.set_msgdomain(value("msgDomain"));
    message.set_msgfilename(value("msgFileName"));
    // The address ends in the sender's file name, which receivers show; a name that cannot stand
    // in a path leaves the address at the token.
    std::string address = kFilesPath + token;
    if (plainName(message.msgfilename())) address += "/" + message.msgfilename();
    // Made before the announcement, so that a receiver asking for the thumbnail at once can get
    // it.
    if (message.msgtype() == kVideoType) makeVideoThumbnail(file);
    // A picture is announced by its thumbnail's address, from which the receiver derives both.
    const bool picture = message.msgtype() == kPictureType;
    message.set_msgfileurl(address + (picture ? kThumbSuffix : ""));
    message.set_msgfilesize(std::to_string(stored));
    options_.connector->deliverAttachment(sender, message);
  }
  return answered;
}

// Stores a body from its first byte, without ranges, and lists the file only when the body came in
// whole.
bool FileServer::uploadStored(Channel& channel, const Head& head, Request& request, size_t index,
                              const std::string& file) {
  if (head.contentLength < 0) return replyStatus(channel, head, kBadArgument) && false;
  if (lower(head.header("expect")) == "100-continue" &&
      !channel.sendAll("HTTP/1.1 100 Continue\r\n\r\n")) {
    return false;
  }
  if (!receiveBody(channel, head, file, /*append=*/false, request)) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    (endsWith(head.path, "/Upload/Log") ? logUploads_ : speedResults_).push_back(file);
  }
  // Comes after the file is listed, because it wakes waiting tests, whose predicates may look for
  // the file at once.
  complete(index, request);
  return replyStatus(channel, head, kOk);
}

bool FileServer::answerAddressFile(Channel& channel, const Head& head, Request& request,
                                   size_t index) {
  if (head.contentLength < 0 || static_cast<size_t>(head.contentLength) > kMaxSmallBody) {
    return replyStatus(channel, head, kBadArgument) && false;
  }
  // The body is read, though not stored, before the signature is checked. A refusal for the
  // signature can therefore leave the connection open, unlike the one above.
  if (!receiveBody(channel, head, "", /*append=*/false, request)) return false;
  complete(index, request);
  const std::string authorization = head.header("authorization");
  uint64_t digits = 0;
  if (head.query.count("sig") == 0 || head.query.at("sig") != sig() ||
      authorization.size() != kAuthorizationDigits || !readNumber(authorization, &digits)) {
    return replyStatus(channel, head, kBadSignature);
  }
  std::optional<std::string> xml;
  std::string refusal;
  {
    // The settings are copied out and the lock is given up before replying, because reply locks
    // lock_ again through faultFor.
    std::lock_guard<std::mutex> hold(lock_);
    xml = addressFile_;
    refusal = addressRefusal_;
  }
  if (!xml) return replyStatus(channel, head, refusal);
  return reply(channel, head, 200, *xml);
}

// Moves contentLength bytes from the channel to the file, hashing them on the way, and returns
// whether all of them came. The request gets the digest and length of what did arrive, even when
// the body was cut short. contentLength must not be negative: the cast below would make it a huge
// count.
bool FileServer::receiveBody(Channel& channel, const Head& head, const std::string& file,
                             bool append, Request& request) {
  const std::optional<Fault> fault = faultFor(head.path);
  std::FILE* out = nullptr;
  if (!file.empty()) out = std::fopen(file.c_str(), append ? "ab" : "wb");
  // Whatever block size the client writes, the file gets large writes.
  std::vector<char> fileBuffer(kChunk);
  // The stream writes through fileBuffer until fclose, so the vector must neither be resized nor
  // go away before that.
  if (out) std::setvbuf(out, fileBuffer.data(), _IOFBF, fileBuffer.size());
  // OpenSSL's digest keeps up with loopback speeds, so the clients' own speed is what shows.
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr);
  uint64_t left = static_cast<uint64_t>(head.contentLength);
  uint64_t received = 0;
  bool whole = true;
  while (left > 0) {
    // A fault paces the body block by block, and a hold stops it before the first byte is taken.
    // False means that the server is stopping.
    if (fault && !pause(*fault)) {
      whole = false;
      break;
    }
    if (channel.buffer.empty() && !channel.fill()) {
      whole = false;
      break;
    }
    // Takes only what belongs to this body: with 300 bytes left and 1000 buffered, 300 go and the
    // other 700 stay for the next readHead.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, channel.buffer.size()));
    if (out) std::fwrite(channel.buffer.data(), 1, take, out);
    EVP_DigestUpdate(digest.get(), channel.buffer.data(), take);
    channel.buffer.erase(0, take);
    left -= take;
    received += take;
    // The check follows the write, so a cut falls on the end of a block: with cutAfter 100 and a
    // first block of 4096 bytes, all 4096 are kept.
    if (fault && fault->cutAfter >= 0 && received >= static_cast<uint64_t>(fault->cutAfter)) {
      whole = false;
      break;
    }
  }
  // Closing writes out the rest of the buffer; uploadAttachment measures the file right afterwards
  // and would otherwise see too few bytes.
  if (out) std::fclose(out);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), bytes, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  request.bodyMd5.clear();
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3a becomes "3a".
    request.bodyMd5 += kHex[bytes[i] >> 4];
    request.bodyMd5 += kHex[bytes[i] & 0x0f];
  }
  request.bodyLength = received;
  return whole;
}

// Builds the whole answer, changed by the path's fault if there is one, and returns whether the
// connection can go on afterwards.
bool FileServer::reply(Channel& channel, const Head& head, int status, const std::string& body) {
  const std::optional<Fault> fault = faultFor(head.path);
  std::string text = body;
  if (fault && fault->silenceAfterHead) {
    // The connection is held here without a byte of the answer sent, whereas serveFile sends its
    // head first. After a release or the stop it ends.
    Fault hold;
    hold.pauseMs = kHold;
    pause(hold);
    return false;
  }
  if (fault && fault->status) status = fault->status;
  if (fault && fault->body) text = *fault->body;
  // Without a length only the close marks the end of the body, and with a body shorter than
  // announced the client could not tell where the next answer starts. These faults therefore close
  // the connection.
  const bool close =
      !head.keepAlive ||
      (fault && (fault->noContentLength || fault->extraLength > 0 || fault->cutAfter >= 0));
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
  if (!fault || !fault->noContentLength) {
    // Announces the full text plus extraLength, before any cut: a body of 40 bytes with
    // extraLength 10 announces 50.
    out += "Content-Length: " +
           std::to_string(text.size() + static_cast<size_t>(fault ? fault->extraLength : 0)) +
           "\r\n";
  }
  out += "Content-Type: application/json\r\n";
  out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  if (fault && fault->cutAfter >= 0) {
    text = text.substr(0, static_cast<size_t>(fault->cutAfter));
  }
  return channel.sendAll(out + text) && !close;
}

// The status travels in the JSON body under HTTP 200, so a client must read statusCode to
// recognise a refusal. The offset is written as a text too, such as "offset":"500".
bool FileServer::replyStatus(Channel& channel, const Head& head, const std::string& statusCode,
                             std::optional<uint64_t> offset) {
  std::string body = "{\"statusCode\":\"" + statusCode + "\"";
  if (offset) body += ",\"offset\":\"" + std::to_string(*offset) + "\"";
  body += "}";
  return reply(channel, head, 200, body);
}

// Returns false on every path, so a download over this server ends its connection even when the
// client asked to keep it.
bool FileServer::serveFile(Channel& channel, const Head& head) {
  const std::string file = servedFile(head.path);
  const std::optional<Fault> fault = faultFor(head.path);
  // A fault's own status or body answers whether or not the path names a file.
  const bool faulted = fault && (fault->status || fault->body);
  if (faulted || file.empty() || !std::filesystem::exists(file)) {
    // reply looks up the same fault and applies its status and body itself; the 200 here serves a
    // fault that sets only a body.
    reply(channel, head, faulted ? 200 : 404, "");
    return false;
  }
  const uint64_t size = fileSize(file);
  std::string out = "HTTP/1.1 200 OK\r\n";
  if (!fault || !fault->noContentLength) {
    out += "Content-Length: " + std::to_string(size + (fault ? fault->extraLength : 0)) + "\r\n";
  }
  out += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  if (!channel.sendAll(out)) return false;
  if (fault && fault->silenceAfterHead) {
    Fault hold;
    hold.pauseMs = kHold;
    pause(hold);
    return false;
  }
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  std::vector<char> chunk(kChunk);
  uint64_t sent = 0;
  for (;;) {
    size_t want = chunk.size();
    if (fault && fault->cutAfter >= 0) {
      // Each read is limited to what remains before the cut, so sent cannot pass cutAfter. With
      // cutAfter 100000 the reads are 65536 and 34464 bytes; then want is 0 and the loop ends.
      want = static_cast<size_t>(std::min<uint64_t>(want, fault->cutAfter - sent));
    }
    const size_t n = want ? std::fread(chunk.data(), 1, want, in) : 0;
    if (n == 0 || !channel.sendAll(std::string_view(chunk.data(), n))) break;
    sent += n;
    if (fault && !pause(*fault)) break;
  }
  std::fclose(in);
  return false;
}

// httplib writes this answer, so faults are carried over to its response: a status or body
// replaces the answer, while pauses, silence and cuts are applied by the content provider, piece
// by piece.
void FileServer::serveLvs(const void* rawRequest, void* rawResponse) {
  const auto& in = *static_cast<const httplib::Request*>(rawRequest);
  auto& out = *static_cast<httplib::Response*>(rawResponse);
  Request request;
  request.face = "lvs";
  request.method = in.method;
  request.target = in.target;
  splitTarget(in.target, &request.path, &request.query);
  for (const auto& [name, value] : in.headers) request.headers[lower(name)] = value;
  record(request);

  const std::string file = servedFile(request.path);
  const std::optional<Fault> fault = faultFor(request.path);
  if (fault && (fault->status || fault->body)) {
    out.status = fault->status ? fault->status : 200;
    out.set_content(fault->body.value_or(""), "application/json");
    return;
  }
  if (file.empty() || !std::filesystem::exists(file)) {
    out.status = 404;
    return;
  }
  const uint64_t size = fileSize(file);
  const Fault applied = fault.value_or(Fault());
  // httplib calls the provider with a growing offset until the announced length is written, and a
  // false from it ends the transfer. The calls come after serveLvs has returned, so the lambda
  // holds its own copies of the file name, size and fault.
  out.set_content_provider(
      static_cast<size_t>(size + static_cast<uint64_t>(applied.extraLength)),
      "application/octet-stream",
      [this, file, size, applied](size_t offset, size_t length, httplib::DataSink& sink) {
        if (applied.silenceAfterHead) {
          Fault hold;
          hold.pauseMs = kHold;
          pause(hold);
          return false;
        }
        if (offset >= size) return false;  // a length longer than the file ends here
        if (applied.cutAfter >= 0 && offset >= static_cast<size_t>(applied.cutAfter)) {
          return false;
        }
        // At offset 65536 of a 100000-byte file at most 34464 bytes are read, even if httplib asks
        // for more.
        size_t want = std::min({length, kChunk, static_cast<size_t>(size - offset)});
        if (applied.cutAfter >= 0) {
          // The check above ended the transfer at or beyond the cut, so this difference is above
          // 0.
          want = std::min(want, static_cast<size_t>(applied.cutAfter) - offset);
        }
        std::vector<char> chunk(want);
        // Opened anew for each piece, so no handle is left over when a client drops the transfer
        // midway.
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (!in) return false;
        const bool read = fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                          std::fread(chunk.data(), 1, want, in) == want;
        std::fclose(in);
        if (!read || !sink.write(chunk.data(), want)) return false;
        return pause(applied);
      });
}

// --- Knobs, records and files

std::string FileServer::storeFile(const std::string& name, const std::string& bytes) {
  const std::string path = kFilesPath + name;
  std::ofstream(localFile(path), std::ios::binary) << bytes;
  return path;
}

// "/files/tok" and "/files/tok/a.jpg" both lead to the file "tok". A name that is still not plain
// after that, as with "/files/../x", becomes "_", so the result stays inside the files folder.
std::string FileServer::localFile(const std::string& path) const {
  // The prefix is cut off by its length without being compared; servedFile checks it first. The
  // min keeps substr from throwing on a shorter path.
  std::string name = path.substr(std::min(path.size(), std::strlen(kFilesPath)));
  // "<token>/<file name>": the upload stored under its token.
  const size_t slash = name.find('/');
  if (slash != std::string::npos && plainName(name.substr(slash + 1))) name.resize(slash);
  return options_.folder + "/files/" + (plainName(name) ? name : "_");
}

// Empty for a path outside "/files/". For "/files/tok/a.jpg_thum" it gives "tok_thum" if that file
// exists and otherwise "tok", so a picture without a thumbnail of its own is served whole.
std::string FileServer::servedFile(const std::string& path) const {
  if (path.rfind(kFilesPath, 0) != 0) return "";
  if (!endsWith(path, kThumbSuffix)) return localFile(path);
  const std::string file = localFile(path.substr(0, path.size() - std::strlen(kThumbSuffix)));
  std::error_code error;
  if (std::filesystem::exists(file + kThumbSuffix, error)) return file + kThumbSuffix;
  return file;
}

void FileServer::makeVideoThumbnail(const std::string& file) {
  platform::media::AVAssetImageGenerator generator(file);
  generator.appliesPreferredTrackTransform = true;
  generator.maximumSize = kVideoThumbnailLimit;
  const std::shared_ptr<UIImage> picture = generator.copyCGImageAtTime(0);
  const std::string thumbnail = file + kThumbSuffix;
  std::error_code error;
  // Removed before the new picture is looked at: if the video yields none, servedFile must not go
  // on handing out the thumbnail of an earlier upload under this token.
  std::filesystem::remove(thumbnail, error);
  if (!picture) return;
  const std::vector<uint8_t> bytes = UIImageJPEGRepresentation(picture, kVideoThumbnailQuality);
  std::ofstream(thumbnail, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> FileServer::logUploads() {
  std::lock_guard<std::mutex> hold(lock_);
  return logUploads_;
}

std::vector<std::string> FileServer::speedResults() {
  std::lock_guard<std::mutex> hold(lock_);
  return speedResults_;
}

void FileServer::setAddressFile(const std::string& xml) {
  std::lock_guard<std::mutex> hold(lock_);
  addressFile_ = xml;
}

void FileServer::setAddressFileRefusal(const std::string& statusCode) {
  std::lock_guard<std::mutex> hold(lock_);
  // The missing address file is what makes answerAddressFile send the refusal; a later
  // setAddressFile takes precedence again.
  addressFile_.reset();
  addressRefusal_ = statusCode;
}

void FileServer::setFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_[path] = fault;
  // Arms holds again: after an earlier release the new fault would otherwise let its transfers
  // through at once.
  released_ = false;
}

// A body already under way keeps the copy of the fault it started with, and a held one still waits
// for release.
void FileServer::clearFaults() {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.clear();
}

void FileServer::release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Stays set until the next setFault, so a hold reached after the release passes without
    // waiting.
    released_ = true;
  }
  changed_.notify_all();
}

std::optional<FileServer::Fault> FileServer::faultFor(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [pattern, fault] : faults_) {
    const bool prefix = endsWith(pattern, "*");
    if (prefix ? path.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0 : path == pattern) {
      return fault;
    }
  }
  return std::nullopt;
}

// Returns false only when the server is stopping. kHold waits for release, a positive number waits
// that many milliseconds whether or not release is called, and other values pass at once. The
// predicates matter because changed_ is also signalled for every new record.
bool FileServer::pause(const Fault& fault) {
  std::unique_lock<std::mutex> hold(lock_);
  if (fault.pauseMs == kHold) {
    changed_.wait(hold, [&] { return stopping_ || released_; });
  } else if (fault.pauseMs > 0) {
    changed_.wait_for(hold, std::chrono::milliseconds(fault.pauseMs), [&] { return stopping_; });
  }
  return !stopping_;
}

size_t FileServer::record(Request& request) {
  size_t index = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Start and finish numbers come from one counter, so comparing one request's doneSeq with
    // another's headSeq tells which came first. The number is set in the caller's object as well,
    // so that complete does not lose it.
    request.headSeq = ++sequence_;
    index = requests_.size();
    requests_.push_back(request);
    ++generation_;
  }
  changed_.notify_all();
  return index;
}

void FileServer::complete(size_t index, Request& request) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    request.doneSeq = ++sequence_;
    // Replaces the whole record with the caller's, which has gained the digest, the length and any
    // description since. The index still fits because records are only appended.
    requests_[index] = request;
    ++generation_;
  }
  changed_.notify_all();
}

std::vector<FileServer::Request> FileServer::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

// Checks the predicate again after each new or completed record until it holds or the time is up.
// It runs without lock_, since predicates call members such as requests() that lock it.
bool FileServer::waitFor(const std::function<bool()>& predicate,
                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Noted before the predicate runs: a record that arrives between the check and the wait
      // changes generation_, so the wait returns at once instead of missing it.
      seen = generation_;
    }
    if (predicate()) return true;
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_until(hold, deadline, [&] { return generation_ != seen; })) {
      hold.unlock();
      // A last check at the deadline, with the lock given up first as the predicate may need it.
      return predicate();
    }
  }
}

// Counts requests on both servers whose path contains the fragment, including those whose body is
// still coming in.
bool FileServer::waitForRequests(const std::string& fragment, size_t count,
                                 std::chrono::milliseconds timeout) {
  return waitFor(
      [&] {
        size_t found = 0;
        for (const Request& request : requests()) {
          if (request.path.find(fragment) != std::string::npos) ++found;
        }
        return found >= count;
      },
      timeout);
}

// Lists the connectors in the order of their ports, one server element each, so no ports give an
// empty Connector element. The LVS and FileServer elements hold one server each.
std::string FileServer::AddressXml(uint32_t version, const std::vector<int>& connectorPorts,
                                   int fileServerPort, int lvsPort) {
  auto server = [](int port) {
    return "<server><host>127.0.0.1</host><port>" + std::to_string(port) +
           "</port><priority>0</priority></server>";
  };
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"" +
                    std::to_string(version) + "\"><Connector>";
  for (int port : connectorPorts) xml += server(port);
  xml += "</Connector><LVS>" + server(lvsPort) + "</LVS><FileServer>" + server(fileServerPort) +
         "</FileServer></ServerAddr>";
  return xml;
}

}  // namespace testbed
