#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace testbed {

class ScenarioStore;
class ServerThread;

// One file part of a multipart request.
struct AppServerPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string data;
};

// A request as the server received it.
struct AppServerRequest {
  std::string path;         // after "/palvor/", e.g. "user/loginforChina.do"
  std::string host;         // the "Host" header: where the client reached the server
  std::string contentType;  // media type of the body
  bool multipart = false;
  // Form fields, or the plain (file-less) parts of a multipart body, decoded, in order.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<AppServerPart> parts;  // file parts, in order
  // Whether "taoken" matched; empty for multipart requests, which carry no signature.
  std::optional<bool> signatureValid;

  bool hasField(std::string_view name) const;
  std::string field(std::string_view name) const;  // the first value, or "" when absent
};

// What the server answers.
struct AppServerReply {
  int status = 200;
  std::string contentType = "text/html";
  std::string body;

  static AppServerReply json(const nlohmann::json& envelope);
};

// The loopback stand-in of the application server. It listens on 127.0.0.1 on a port the kernel
// chooses, serves POSTs under "/palvor/" on its own threads, and answers each path from the
// handler a test installed for it, else from the scenario store when one is set and serves the
// path, else from the fixture file "<fixtures>/<path>.json", else with status 404. Replies carry
// "text/html" like the real server's.
//
// A test-only GET route, "/testbed/sms?mobile=<number>", answers {"mobile", "code"} with the
// newest SMS code the scenario sent to that number (404 when none), so that a program's script
// can read the SMS a person would. Another, "/testbed/pictures/<name>", serves the pictures the
// scenario keeps (the uploaded head pictures) as "image/jpeg". A third, kPushRoute
// "?userId=<id>", answers the pushes the scenario's note store queued for that user as a JSON
// array (oldest first) and empties the queue, for the test or script standing in for that
// user's phone.
//
// A URL-encoded POST must carry a valid "taoken" (the signature over the path, the sorted
// non-blank fields and the salt, recomputed here); one that does not is refused with
// {"success":false,"message":"taoken error"} and reaches no handler. Multipart uploads are
// unsigned. Every request is recorded, refused ones too, before it is answered.
//
// Public calls: any thread. Handlers run on the server's threads.
class AppServer {
 public:
  using Handler = std::function<AppServerReply(const AppServerRequest& request)>;

  static constexpr std::string_view kRefusalMessage = "taoken error";

  // `salt` empty: the application's signing salt setting.
  explicit AppServer(std::filesystem::path fixtures = defaultFixtures(), std::string salt = {});
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/palvor/": what the application's base URL setting must hold.
  std::string baseURL() const;

  void setHandler(const std::string& path, Handler handler);
  // The scenario's photo files are served by GET from then on, under the server's address.
  void setScenario(std::shared_ptr<ScenarioStore> scenario);
  std::shared_ptr<ScenarioStore> scenario() const;
  void removeHandler(const std::string& path);

  // What a path does instead of answering, until cleared with kNone: a refusal
  // {"success": false, "message": kFaultMessage}; silence (the request waits for its reply until
  // the fault is cleared or the server ends); or a connection closed after the status line, so
  // that the client sees a transport failure.
  enum class Fault { kNone, kRefuse, kSilent, kClose };
  static constexpr std::string_view kFaultMessage = "服务器繁忙";
  static constexpr const char* kPushRoute = "/testbed/pushes";
  void setFault(const std::string& path, Fault fault);

  // While held, every request is recorded and then waits for its reply until releaseReplies()
  // or the server's end.
  void holdReplies();
  void releaseReplies();

  std::vector<AppServerRequest> requests() const;
  // Waits until at least `count` requests have arrived; false after `timeout`.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

  // The "taoken" value the server expects for `fields` (any "taoken" among them is left out).
  std::string expectedSignature(std::string_view path,
                                const std::vector<std::pair<std::string, std::string>>& fields) const;

  static std::filesystem::path defaultFixtures();  // testing/fixtures/appserver of the sources

 private:
  void serve(const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader);
  AppServerReply answer(const AppServerRequest& request);
  void serveSms(const httplib::Request& request, httplib::Response& response);
  void servePushes(const httplib::Request& request, httplib::Response& response);
  void servePhoto(const httplib::Request& request, httplib::Response& response);
  // The fault of `path` once the silence (if any) is over.
  Fault faultAfterSilence(const std::string& path);
  void servePicture(const httplib::Request& request, httplib::Response& response);
  void record(const AppServerRequest& request);
  void waitWhileHeld();

  std::filesystem::path fixtures_;
  std::string salt_;
  int port_ = 0;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, Handler> handlers_;  // Guarded by lock_.
  std::shared_ptr<ScenarioStore> scenario_;  // Guarded by lock_.
  std::vector<AppServerRequest> requests_;   // Guarded by lock_.
  bool held_ = false;                        // Guarded by lock_.
  std::map<std::string, Fault> faults_;      // Guarded by lock_.
  bool stopping_ = false;                    // Guarded by lock_.

  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<ServerThread> thread_;  // last: stopped before the members above die
};

}  // namespace testbed
