#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"

namespace google::protobuf {
class MessageLite;
}

namespace testbed {

// A bare client of the engine link for tests: it connects to a connector on 127.0.0.1, writes
// request envelopes built from any wire message (enciphered when asked) and collects every
// envelope it receives, so that a test can speak the server's protocol without an engine, or
// play the other party of an engine. It sends no heartbeats.
//
// Threads: a reader thread collects envelopes; every public member may be called from any
// thread.
class WireClient {
 public:
  static constexpr auto kGuard = std::chrono::seconds(30);  // a failure guard only

  explicit WireClient(int port);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return socket_ >= 0; }

  // Sends `body` as a request of `type`; returns the client number it carried (1, 2, ...).
  uint32_t request(uint32_t type, const google::protobuf::MessageLite& body, bool encipher = false,
                   const std::string& token = "");
  bool sendBytes(const std::string& bytes);

  // A login with a signature over the application token; the answer, if one came.
  std::optional<MsgLiteInner> login(const std::string& appId, const std::string& appToken,
                                    const std::string& userName);
  // Sends a text message the way the engine does (compressed above 200 bytes, enciphered when
  // asked); the answer, if one came.
  std::optional<MsgLiteInner> sendText(const std::string& receiver, const std::string& text,
                                       bool encipher = false);

  // The first envelope received (and not taken yet) that matches; taken off the list.
  std::optional<MsgLiteInner> take(const std::function<bool(const MsgLiteInner&)>& matches,
                                   std::chrono::milliseconds timeout = kGuard);
  std::optional<MsgLiteInner> answer(uint32_t clientNo, std::chrono::milliseconds timeout = kGuard);
  std::optional<MsgLiteInner> pushOf(uint32_t type, std::chrono::milliseconds timeout = kGuard);
  // Waits until the server has closed the connection.
  bool waitForClose(std::chrono::milliseconds timeout = kGuard);

  // The plain length-delimited body of an envelope (deciphered when protoencrypt says so).
  static std::string plainBody(const MsgLiteInner& envelope);
  // Puts a length-delimited body into the envelope, enciphered with the payload key when asked.
  static void sealBody(MsgLiteInner& envelope, const std::string& plain, bool encipher);
  template <typename Message>
  static bool parseBody(const MsgLiteInner& envelope, Message* message) {
    return parseLengthDelimited(plainBody(envelope), message);
  }
  static bool parseLengthDelimited(const std::string& bytes,
                                   google::protobuf::MessageLite* message);
  static std::string lengthDelimited(const google::protobuf::MessageLite& message);
  // The login signature: MD5 over application key, user, timestamp and token, upper-case hex.
  static std::string signature(const std::string& appId, const std::string& userName,
                               const std::string& timestamp, const std::string& token);

 private:
  void readLoop();
  void takeFrames(std::string& input);

  int socket_ = -1;
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  std::deque<MsgLiteInner> received_;
  bool closed_ = false;
  uint32_t nextClientNo_ = 1;

  std::thread reader_;
};

}  // namespace testbed
