/*
 * Speaks the connector's framed protobuf protocol over one loopback TCP connection. A request is
 * wrapped in an envelope with a fresh client number and written by the calling thread, while a
 * reader thread cuts the incoming stream into envelopes and queues them in received_. Callers then
 * wait in take for an envelope that matches, by client number for answers or by type for pushes.
 * lock_ guards the queue, the closed flag and the number counter, and changed_ is signalled when
 * the queue grows or the link ends.
 */
#include "testing/connector/WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/MD5.h"
#include "servicecore/source/PayloadCipher.h"
#include "testing/connector/LoopbackConnector.h"

namespace testbed {
namespace {

constexpr int kCipherBlock = 8;
constexpr size_t kMaxBody = 1048576;
constexpr size_t kCompressAbove = 200;
constexpr int kCompressLevel = 6;
constexpr uint32_t kAuthTypeSignature = 1;
constexpr uint32_t kLoginMode = 1;

}  // namespace

WireClient::WireClient(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On a failure socket_ stays -1: connected() is then false, sendBytes returns false and the
  // destructor has no thread to join.
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Set before the thread starts, because readLoop uses socket_ without a lock.
  socket_ = fd;
  reader_ = std::thread([this] { readLoop(); });
}

WireClient::~WireClient() {
  if (socket_ < 0) return;
  // The shutdown makes a blocked recv in readLoop return, so that the join can end. The descriptor
  // is closed only after the join, as the reader still uses it until then.
  shutdown(socket_, SHUT_RDWR);
  reader_.join();
  ::close(socket_);
}

std::string WireClient::lengthDelimited(const google::protobuf::MessageLite& message) {
  ProtoBuffer buffer;
  if (SerializeToProtoBuffer(&buffer, &message) != 0) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data.get()),
                     static_cast<size_t>(buffer.length));
}

bool WireClient::parseLengthDelimited(const std::string& bytes,
                                      google::protobuf::MessageLite* message) {
  if (bytes.empty()) return false;
  ProtoBuffer unused;
  return ParseFromProtoBuffer(&unused, message, bytes.data(), static_cast<int>(bytes.size())) == 0;
}

std::string WireClient::plainBody(const MsgLiteInner& envelope) {
  const std::string& data = envelope.protodata();
  if (!envelope.has_protoencrypt() || envelope.protoencrypt() == 0) return data;
  // protoencrypt carries the length of the plain text, so it cannot exceed the enciphered data; if
  // it does, the body reads as empty.
  if (envelope.protoencrypt() > data.size()) return {};
  std::string plain(data.size() + kCipherBlock, '\0');
  AES_Decrypt_1(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                reinterpret_cast<unsigned char*>(plain.data()), PayloadKey());
  // Drops the padding: 13 bytes that sealBody enciphered into 16 come back as 13.
  plain.resize(envelope.protoencrypt());
  return plain;
}

void WireClient::sealBody(MsgLiteInner& envelope, const std::string& plain, bool encipher) {
  if (!encipher) {
    envelope.set_protodata(plain);
    return;
  }
  // Rounds up to whole blocks: 13 bytes give (13 + 7) / 8 * 8 = 16, 16 bytes stay 16 and an empty
  // body stays 0.
  std::string cipher((plain.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, '\0');
  AES_Encrypt_1(reinterpret_cast<const unsigned char*>(plain.data()),
                static_cast<int>(plain.size()), reinterpret_cast<unsigned char*>(cipher.data()),
                PayloadKey());
  envelope.set_protodata(cipher);
  envelope.set_protoencrypt(static_cast<uint32_t>(plain.size()));
}

std::string WireClient::signature(const std::string& appId, const std::string& userName,
                                  const std::string& timestamp, const std::string& token) {
  return MD5(appId + userName + timestamp + token).MD5HexDigest(/*upper=*/true);
}

uint32_t WireClient::request(uint32_t type, const google::protobuf::MessageLite& body,
                             bool encipher, const std::string& token) {
  uint32_t clientNo = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Taken under the lock so that requests from several threads get different numbers, by which
    // answer tells their envelopes apart.
    clientNo = nextClientNo_++;
  }
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  envelope.set_protoclientno(clientNo);
  if (!token.empty()) envelope.set_prototoken(token);
  sealBody(envelope, lengthDelimited(body), encipher);
  sendBytes(lengthDelimited(envelope));
  return clientNo;
}

bool WireClient::sendBytes(const std::string& bytes) {
  if (socket_ < 0) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    // send may accept only a part, so the loop goes on from where it stopped. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t sent = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

std::optional<MsgLiteInner> WireClient::login(const std::string& appId, const std::string& appToken,
                                              const std::string& userName) {
  const std::string timestamp = "20240102030405";
  UserAuthInner login;
  login.set_authtype(kAuthTypeSignature);
  login.set_appid(appId);
  login.set_username(userName);
  login.set_timestamp(timestamp);
  // The signature covers the same application id, user name and timestamp that the message
  // carries, so these fields must not change after it.
  login.set_sig(signature(appId, userName, timestamp, appToken));
  login.set_imei("WIRECLIENT00001");
  login.set_mode(kLoginMode);
  return answer(request(kMsgTypeUserAuth, login));
}

std::optional<MsgLiteInner> WireClient::sendText(const std::string& receiver,
                                                 const std::string& text, bool encipher) {
  SendMsgInner message;
  message.set_msgreceiver(receiver);
  if (text.size() > kCompressAbove) {
    uLongf size = compressBound(text.size());
    std::vector<Bytef> compressed(size);
    if (compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  text.size(), kCompressLevel) == Z_OK) {
      message.set_msgcontent(compressed.data(), size);
      // This is the length before compression: a text of 500 bytes sends 500 here, however small
      // the content became. A text of exactly 200 bytes still goes uncompressed.
      message.set_msgcompresslen(static_cast<uint32_t>(text.size()));
    }
  }
  // Covers both a short text and a compression that failed.
  if (!message.has_msgcontent()) message.set_msgcontent(text);
  return answer(request(kMsgTypeSendMsg, message, encipher));
}

std::optional<MsgLiteInner> WireClient::take(
    const std::function<bool(const MsgLiteInner&)>& matches, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  std::optional<MsgLiteInner> found;
  // The predicate runs before the first wait, so an envelope that came earlier is found too. It
  // also takes the match off the queue, leaving the others in order for later calls. matches runs
  // with lock_ held and must not call a member that locks it.
  changed_.wait_for(hold, timeout, [&] {
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      if (matches(*it)) {
        found = std::move(*it);
        received_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<MsgLiteInner> WireClient::answer(uint32_t clientNo,
                                               std::chrono::milliseconds timeout) {
  return take(
      [&](const MsgLiteInner& e) { return e.has_protoclientno() && e.protoclientno() == clientNo; },
      timeout);
}

// An envelope counts as a push when it has no client number, so an answer of the same type is not
// taken by mistake.
std::optional<MsgLiteInner> WireClient::pushOf(uint32_t type, std::chrono::milliseconds timeout) {
  return take(
      [&](const MsgLiteInner& e) { return !e.has_protoclientno() && e.prototype() == type; },
      timeout);
}

bool WireClient::waitForClose(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return closed_; });
}

void WireClient::readLoop() {
  std::string input;
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    input.append(chunk, static_cast<size_t>(count));
    takeFrames(input);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Reached at the end of the stream, on a recv error and after takeFrames shut the link down,
    // so waitForClose returns true in each of these cases.
    closed_ = true;
  }
  changed_.notify_all();
}

// Consumes the whole frames at the front of input and leaves a partial one there until the next
// recv completes it.
void WireClient::takeFrames(std::string& input) {
  size_t at = 0;
  while (at < input.size()) {
    if (input[at] == '\0') {  // a heartbeat answer
      ++at;
      continue;
    }
    uint64_t length = 0;
    size_t head = 0;
    const LoopbackConnector::Head read = LoopbackConnector::readHead(input, at, &length, &head);
    if (read == LoopbackConnector::Head::kIncomplete) break;
    if (read == LoopbackConnector::Head::kBroken || length > kMaxBody) {
      // Nothing after a broken head can be framed: the link is dropped, as the engine drops it,
      // rather than kept growing.
      shutdown(socket_, SHUT_RDWR);
      input.clear();
      return;
    }
    if (input.size() - at - head < length) break;
    MsgLiteInner envelope;
    const bool parsed = parseLengthDelimited(input.substr(at, head + length), &envelope);
    at += head + length;
    // The frame's length was known, so an envelope that does not parse is skipped and the next
    // frame is still found.
    if (!parsed) continue;
    {
      std::lock_guard<std::mutex> hold(lock_);
      received_.push_back(std::move(envelope));
    }
    changed_.notify_all();
  }
  input.erase(0, at);
}

}  // namespace testbed
