/*
 * Runs an HTTP server on the loopback address that stands in for an app's backend during tests.
 * Each POST under the path prefix is parsed, logged, possibly held or hit by a fault, and then
 * answered by a registered handler, the scenario store or a fixture file, in that order. The GET
 * routes read straight from the scenario store and are neither logged nor held. Test threads and
 * request threads share the handlers, faults, scenario, log and flags under one mutex, and one
 * condition variable announces changes to those that wait.
 */
#include "testing/appserver/AppServer.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell/PostDataRequest.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPText.h"
#include "testing/appserver/ScenarioStore.h"
#include "testing/appserver/ServerThread.h"

namespace testbed {

namespace {

constexpr std::string_view kPathPrefix = "/palvor/";
constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr int kNotFound = 404;

// Returns nullopt when the file cannot be opened, while an empty file gives an empty string, so
// callers can tell the two apart. Binary mode keeps the bytes unchanged on platforms that
// translate line ends.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

// Needed beside field(), which returns an empty string both for an absent field and for one sent
// empty.
bool AppServerRequest::hasField(std::string_view name) const {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const auto& field) { return field.first == name; });
}

// With duplicate names the first one in arrival order wins.
std::string AppServerRequest::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

AppServerReply AppServerReply::json(const nlohmann::json& envelope) {
  AppServerReply reply;
  reply.body = envelope.dump();
  return reply;
}

// An empty salt means the one from the settings, with the request class's default as fallback.
AppServer::AppServer(std::filesystem::path fixtures, std::string salt)
    : fixtures_(std::move(fixtures)),
      salt_(salt.empty() ? platform::Settings::text(PostDataRequest::kSaltSetting,
                                                    PostDataRequest::kDefaultSalt)
                         : std::move(salt)),
      server_(std::make_unique<httplib::Server>()) {
  server_->Post(R"(/palvor/.*)", [this](const httplib::Request& request,
                                        httplib::Response& response,
                                        const httplib::ContentReader& reader) {
    serve(request, response, reader);
  });
  server_->Get("/testbed/sms",
               [this](const httplib::Request& request, httplib::Response& response) {
                 serveSms(request, response);
               });
  server_->Get(kPushRoute, [this](const httplib::Request& request, httplib::Response& response) {
    servePushes(request, response);
  });
  server_->Get(std::string(FeedStore::kFileRoute) + "(.+)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 servePhoto(request, response);
               });
  // A photo's voice caption, under the file name the feed store gives it.
  server_->Get(R"(/palvor/voice/(\d+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 std::shared_ptr<ScenarioStore> store = scenario();
                 const std::string digits = request.matches[1].str();
                 int64_t picId = 0;
                 // The route admits digits alone, so the parse can fail only on overflow: a
                 // 20-digit number does not fit int64_t and ends as 404.
                 const bool read = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                   picId).ec == std::errc();
                 auto file = store && read ? store->feed().voiceFile(picId) : std::nullopt;
                 if (!file) {
                   response.status = kNotFound;
                   return;
                 }
                 response.set_header("Content-Disposition",
                                     "attachment; filename=\"" + file->suggestedName + "\"");
                 response.set_content(file->bytes, "audio/wav");
               });
  server_->Get(R"(/testbed/pictures/([^/]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 servePicture(request, response);
               });
  // Comes after every route is registered, so the route tables do not change while requests may be
  // running. The port is known only from here on, and baseURL() and setScenario() depend on it.
  thread_ = std::make_unique<ServerThread>(*server_);
  port_ = thread_->port();
}

AppServer::~AppServer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Wakes requests parked in waitWhileHeld() or faultAfterSilence(), which would otherwise wait
    // on after the test is done. The lock is released before the thread is reset because those
    // requests must take it again to finish.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.reset();
}

std::string AppServer::baseURL() const {
  return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(port_) +
         std::string(kPathPrefix);
}

void AppServer::setHandler(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  handlers_[path] = std::move(handler);
}

void AppServer::setScenario(std::shared_ptr<ScenarioStore> scenario) {
  if (scenario) {
    // The store gets its file base before it is published, so no request reaches a newly set store
    // that lacks it. This base is the bare host and port, without the path prefix that baseURL()
    // adds. A null scenario skips this step and clears the current one.
    scenario->feed().setFileBase("http://" + std::string(kLoopbackHost) + ":" +
                                 std::to_string(port_));
  }
  std::lock_guard<std::mutex> hold(lock_);
  scenario_ = std::move(scenario);
}

void AppServer::servePhoto(const httplib::Request& request, httplib::Response& response) {
  std::shared_ptr<ScenarioStore> store = scenario();
  std::optional<std::string> bytes =
      store ? store->feed().file(request.matches[1].str()) : std::nullopt;
  if (!bytes) {
    response.status = kNotFound;
    return;
  }
  response.set_content(*bytes, "image/jpeg");
}

void AppServer::setFault(const std::string& path, Fault fault) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (fault == Fault::kNone) {
      faults_.erase(path);
    } else {
      faults_[path] = fault;
    }
  }
  changed_.notify_all();
}

// Blocks while the path's fault is kSilent, so the result is never kSilent. Changing or clearing
// the fault lets the request go on with the new value, and shutdown turns it into kClose.
AppServer::Fault AppServer::faultAfterSilence(const std::string& path) {
  std::unique_lock<std::mutex> hold(lock_);
  auto current = [&] {
    // Looked up afresh at each wake-up, since setFault() may have erased or replaced the entry
    // during the wait.
    auto found = faults_.find(path);
    return found == faults_.end() ? Fault::kNone : found->second;
  };
  changed_.wait(hold, [&] { return stopping_ || current() != Fault::kSilent; });
  return stopping_ ? Fault::kClose : current();
}

// Hands out a shared pointer, so a request keeps its store alive even if setScenario() replaces it
// midway.
std::shared_ptr<ScenarioStore> AppServer::scenario() const {
  std::lock_guard<std::mutex> hold(lock_);
  return scenario_;
}

void AppServer::servePicture(const httplib::Request& request, httplib::Response& response) {
  std::shared_ptr<ScenarioStore> store = scenario();
  std::optional<std::string> picture = store ? store->picture(request.matches[1]) : std::nullopt;
  if (!picture) {
    response.status = kNotFound;
    return;
  }
  response.set_content(*picture, "image/jpeg");
}

void AppServer::serveSms(const httplib::Request& request, httplib::Response& response) {
  const std::string mobile = request.get_param_value("mobile");
  std::shared_ptr<ScenarioStore> store = scenario();
  std::optional<std::string> code = store ? store->lastCode(mobile) : std::nullopt;
  if (!code) {
    response.status = kNotFound;
    return;
  }
  response.set_content(nlohmann::json{{"mobile", mobile}, {"code", *code}}.dump(),
                       "application/json");
}

void AppServer::servePushes(const httplib::Request& request, httplib::Response& response) {
  std::shared_ptr<ScenarioStore> store = scenario();
  const std::string userId = request.get_param_value("userId");
  int64_t id = 0;
  auto [end, error] = std::from_chars(userId.data(), userId.data() + userId.size(), id);
  // The whole value must be a number: "12x" parses as 12 but stops before the x, and so gets 404.
  if (!store || userId.empty() || error != std::errc() || end != userId.data() + userId.size()) {
    response.status = kNotFound;
    return;
  }
  response.set_content(nlohmann::json(store->notes().takePushes(id)).dump(), "application/json");
}

void AppServer::removeHandler(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  handlers_.erase(path);
}

void AppServer::holdReplies() {
  // No notification is needed, as raising the flag cannot free a waiter. Requests already past
  // waitWhileHeld() are not affected.
  std::lock_guard<std::mutex> hold(lock_);
  held_ = true;
}

void AppServer::releaseReplies() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
  }
  changed_.notify_all();
}

std::vector<AppServerRequest> AppServer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

// Counts the whole log, not just new arrivals: to wait for one more request, pass
// requests().size() + 1. Returns false if the timeout passes first.
bool AppServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return requests_.size() >= count; });
}

// Rebuilds the signature from the fields and the salt. For path "p", fields b=2 and a=1 and salt
// "S", the hashed text is "p?a=1&b=2&taoken=S", and the result is its MD5 in hex followed by "S".
std::string AppServer::expectedSignature(
    std::string_view path, const std::vector<std::pair<std::string, std::string>>& fields) const {
  std::vector<std::pair<std::string, std::string>> sorted;
  for (const auto& field : fields) {
    // The received signature is among the fields passed in and cannot be part of its own input.
    if (field.first != "taoken") sorted.push_back(field);
  }
  // Names compare bytewise, so "Z" sorts before "a". Stability keeps repeated names in the order
  // they were sent, which affects the hash.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text = std::string(path) + "?";
  for (size_t i = 0; i < sorted.size(); ++i) {
    // The blank rule of the signing client: spaces of any width, tabs; a new line is content.
    if (platform::Text::isBlank(sorted[i].second)) continue;
    text += (i == 0 ? "" : "&") + sorted[i].first + "=" + sorted[i].second;
  }
  text += "&taoken=" + salt_;
  return platform::MD5::hex(text) + salt_;
}

std::filesystem::path AppServer::defaultFixtures() {
  return std::filesystem::path(PALVOR_APPSERVER_FIXTURES);
}

void AppServer::serve(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) {
  AppServerRequest received;
  // The route's pattern guarantees the prefix, so substr stays in range: "/palvor/user/login"
  // becomes "user/login", the form used as key for handlers, faults and fixtures.
  received.path = request.path.substr(kPathPrefix.size());
  received.host = request.get_header_value("Host");
  received.contentType = platform::httptext::mediaType(request.get_header_value("Content-Type"));
  if (request.is_multipart_form_data()) {
    received.multipart = true;
    reader(
        [&](const httplib::MultipartFormData& part) {
          received.parts.push_back({part.name, part.filename, part.content_type, {}});
          return true;
        },
        [&](const char* data, size_t length) {
          // A part's content can arrive in several chunks, each belonging to the part opened last.
          received.parts.back().data.append(data, length);
          return true;
        });
    // Parts without a file name are ordinary fields.
    std::vector<AppServerPart> files;
    for (AppServerPart& part : received.parts) {
      // A part that has a content type but no file name still counts as a file.
      if (part.fileName.empty() && part.contentType.empty()) {
        received.fields.emplace_back(part.name, part.data);
      } else {
        files.push_back(std::move(part));
      }
    }
    received.parts = std::move(files);
  } else {
    std::string body;
    reader([&](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    received.fields = platform::httptext::parseFormURLEncoded(body);
    // Set only for form bodies. Multipart requests leave it empty, which the reply step below
    // treats as acceptable.
    received.signatureValid = received.hasField("taoken") &&
                              received.field("taoken") ==
                                  expectedSignature(received.path, received.fields);
  }
  // Logged before any waiting, so waitForRequests() can see a request whose reply is still held or
  // silenced. The fault is read after the hold, so one set during the hold still applies.
  record(received);
  waitWhileHeld();
  const Fault fault = faultAfterSilence(received.path);
  if (fault == Fault::kClose) {
    // Promises a body it never sends: the client's transfer ends early.
    response.set_content_provider(1, "text/html",
                                  [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  if (fault == Fault::kRefuse) {
    const AppServerReply refusal =
        AppServerReply::json({{"success", false}, {"message", kFaultMessage}});
    response.set_content(refusal.body, refusal.contentType.c_str());
    return;
  }
  // A wrong or missing signature is refused without calling a handler, though the request is
  // already in the log.
  AppServerReply reply =
      received.signatureValid.value_or(true)
          ? answer(received)
          : AppServerReply::json({{"success", false}, {"message", kRefusalMessage}});
  response.status = reply.status;
  response.set_content(reply.body, reply.contentType.c_str());
}

// Picks the first source that has an answer: handler, scenario, then fixture, where "user/login"
// maps to user/login.json in the fixtures directory. If none has one, the reply is a 404 naming
// the path.
AppServerReply AppServer::answer(const AppServerRequest& request) {
  Handler handler;
  std::shared_ptr<ScenarioStore> scenario;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = handlers_.find(request.path);
    // Copied so that it runs without the lock. A handler may then call back into this server, for
    // instance setHandler(), without deadlocking on the non-recursive mutex.
    if (found != handlers_.end()) handler = found->second;
    scenario = scenario_;
  }
  if (handler) return handler(request);
  if (scenario) {
    if (auto reply = scenario->answer(request)) return *reply;
  }
  // Paths are the server's own names; one that climbs out of the fixtures is simply unknown.
  std::filesystem::path file = fixtures_ / (request.path + ".json");
  bool inside = request.path.find("..") == std::string::npos;
  if (auto content = inside ? readFile(file) : std::nullopt) {
    AppServerReply reply;
    reply.body = std::move(*content);
    return reply;
  }
  AppServerReply missing;
  missing.status = kNotFound;
  missing.body = "no fixture for " + request.path;
  return missing;
}

void AppServer::record(const AppServerRequest& request) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(request);
  }
  // Wakes all waiters because they share the condition variable but wait for different things;
  // waking just one might pick a thread whose condition is still false.
  changed_.notify_all();
}

void AppServer::waitWhileHeld() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return !held_ || stopping_; });
}

}  // namespace testbed
