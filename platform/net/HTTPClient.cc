/*
 * Sends form, multipart and download requests with libcurl on one network thread per client and
 * hands the outcome back through a deliver function. A request has two halves: a Ticket with the
 * caller's blocks for the main thread, and an Operation with the libcurl state, owned by the
 * network thread once queued. start records the ticket in live and queues the operation; run
 * drives the transfer, finish judges it, and deliverResult posts the block that answers the
 * caller. The threads meet at queued, cancelled and stopping, under the engine's lock.
 */
#include "platform/net/HTTPClient.h"

#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPText.h"
#include "platform/net/NetworkActivityIndicatorManager.h"

namespace platform {

namespace {

// A long, because curl_easy_setopt is variadic and reads this option as one. A sixth redirect ends
// the request with a transport error.
constexpr long kMaxRedirects = 5;
// The longest the network thread sleeps when neither a socket, a libcurl timer nor a wake-up stirs
// it.
constexpr int kPollIntervalMs = 1000;
// Finished handles kept for the next requests: a reused handle keeps its caches and is made
// ready without allocating.
constexpr size_t kIdleHandles = 8;
// Linux allows 15 characters in a thread name; this has 10.
constexpr const char* kNetworkThreadName = "HTTPClient";

void initialiseCurlOnce() {
  static std::once_flag once;
  // Global setup must be complete before other libcurl calls, and clients may be created on
  // several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void MultipartFormData::appendPartWithFileData(std::string data, std::string name,
                                               std::string fileName, std::string mimeType) {
  parts_.push_back({std::move(data), std::move(name), std::move(fileName), std::move(mimeType)});
}

// The main thread's side of one request: its blocks and whether it has been answered.
// Main thread only.
struct Ticket {
  uint64_t id = 0;
  std::string url;
  HTTPClient::Success success;
  HTTPClient::Failure failure;
  HTTPClient::Destination destination;
  HTTPClient::DownloadCompletion downloaded;
  bool finished = false;

  // Ends the request without an answer. What the blocks captured belongs to the main thread and
  // is released here, not on the network thread that may hold the ticket last.
  void finishUnanswered() {
    // A reply already on its way to the main thread checks this flag and drops itself.
    finished = true;
    success = nullptr;
    failure = nullptr;
    destination = nullptr;
    downloaded = nullptr;
  }
};

// The network thread's side of one request. The main thread describes it; the network thread,
// which owns it once queued, turns the description into a libcurl handle.
struct HTTPClient::Operation {
  enum class Kind { Form, Multipart, Download };

  // The key in `running` and, on the main thread, in `live`; start gives it to both halves.
  uint64_t id = 0;
  std::shared_ptr<Ticket> ticket;
  std::set<std::string> acceptableContentTypes;
  Kind kind = Kind::Form;
  std::string url;
  FormFields fields;  // multipart only
  // A file part's bytes, which libcurl reads from where they are instead of copying them.
  struct PartReader {
    std::string_view data;
    size_t offset = 0;
  };
  std::vector<MultipartFormData::FilePart> files;  // multipart only; kept until the request ends
  std::vector<PartReader> readers;                 // one per file part, pointing into `files`
  CURL* easy = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  // libcurl reads the form body from here without copying it, so it must stay unchanged until the
  // transfer ends.
  std::string postBody;
  std::string responseBody;
  std::string contentDisposition;
  std::filesystem::path downloadFile;  // empty unless a download
  FILE* file = nullptr;
  // Kept apart from libcurl's result, which would report only a general write error; finish looks
  // at this first.
  bool fileFailed = false;
  int fileErrno = 0;
  // libcurl writes here during the transfer. It stays empty when there is no detail to add.
  char errorText[CURL_ERROR_SIZE] = {};

  static size_t appendBody(char* data, size_t size, size_t count, void* user);
  static size_t writeFile(char* data, size_t size, size_t count, void* user);
  static size_t readHeader(char* data, size_t size, size_t count, void* user);
  static size_t readPart(char* buffer, size_t size, size_t count, void* user);
  static int seekPart(void* user, curl_off_t offset, int origin);

  // The handle goes before the mime and header lists it refers to. After recycle `easy` is null,
  // and just the lists are freed.
  ~Operation() {
    if (file != nullptr) std::fclose(file);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (mime != nullptr) curl_mime_free(mime);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

// Runs libcurl's multi interface on the network thread. Shared between the client (main thread)
// and the thread; outlives neither.
struct HTTPClient::Engine {
  Engine(Timeouts timeoutsToUse, Deliver deliverBlock)
      : timeouts(timeoutsToUse), deliver(std::move(deliverBlock)) {
    initialiseCurlOnce();
    multi = curl_multi_init();
  }
  ~Engine() {
    // Runs after the client has joined the network thread, so nothing else uses the handles or
    // `multi`.
    for (CURL* easy : idleHandles) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }

  void run();
  void prepare(Operation& operation);
  void recycle(Operation& operation);
  void finish(std::unique_ptr<Operation> operation, CURLcode result);
  void deliverResult(const std::shared_ptr<Ticket>& ticket, std::optional<HTTPError> error,
                     std::string body, std::filesystem::path downloadFile,
                     std::string suggestedFilename);

  // Constant, so the network thread reads them without the lock.
  const Timeouts timeouts;
  // Called from the network thread with results and from the client's side for cancellations and
  // failed download files, so it must bear calls from both.
  Deliver deliver;
  CURLM* multi = nullptr;
  // Weak, so a block waiting in the main thread's queue does not keep the engine alive after its
  // client.
  std::weak_ptr<Engine> self;

  std::mutex lock;
  std::deque<std::unique_ptr<Operation>> queued;  // Guarded by lock.
  // Ids and not pointers, because the operation may have finished and been destroyed by the time
  // the network thread reads them.
  std::vector<uint64_t> cancelled;                // Guarded by lock.
  bool stopping = false;                          // Guarded by lock.

  // Network thread only: the requests added to `multi`, each owned here until finished, and the
  // handles of finished ones.
  std::map<uint64_t, std::unique_ptr<Operation>> running;
  std::vector<CURL*> idleHandles;
  void drop(std::unique_ptr<Operation> operation);

  // Main thread only.
  std::map<uint64_t, std::shared_ptr<Ticket>> live;
  // Starts at 1, so the 0 of a ticket that was not started matches no request.
  uint64_t nextId = 1;

  std::thread thread;  // last: joined before the members above die
};

namespace {

HTTPError transportError(CURLcode code, const char* detail) {
  std::string description = curl_easy_strerror(code);
  // The detail follows the general text after a colon, so a message reads "general text: detail".
  if (detail != nullptr && detail[0] != '\0') description += std::string(": ") + detail;
  return HTTPError{HTTPError::Kind::Transport, static_cast<int>(code), description};
}

}  // namespace

size_t HTTPClient::Operation::appendBody(char* data, size_t size, size_t count, void* user) {
  auto* operation = static_cast<Operation*>(user);
  // Bodies arrive in pieces. Returning anything but the piece's full size would make libcurl abort
  // the transfer.
  operation->responseBody.append(data, size * count);
  return size * count;
}

size_t HTTPClient::Operation::writeFile(char* data, size_t size, size_t count, void* user) {
  auto* operation = static_cast<Operation*>(user);
  if (std::fwrite(data, size, count, operation->file) != count) {
    operation->fileFailed = true;
    // Saved at once, since later library calls may overwrite errno. The 0 returned below makes
    // libcurl stop the transfer.
    operation->fileErrno = errno;
    return 0;
  }
  return size * count;
}

size_t HTTPClient::Operation::readHeader(char* data, size_t size, size_t count, void* user) {
  auto* operation = static_cast<Operation*>(user);
  std::string_view line(data, size * count);
  // A new status line starts a new reply (after a redirect or an interim reply).
  if (line.starts_with("HTTP/")) operation->contentDisposition.clear();
  constexpr std::string_view kDisposition = "content-disposition:";
  // libcurl passes one whole header line per call. Header names ignore case, so the first 20
  // characters are lowercased to compare, while the value keeps its case.
  if (line.size() > kDisposition.size() &&
      httptext::lowercase(line.substr(0, kDisposition.size())) == kDisposition) {
    operation->contentDisposition = httptext::trim(line.substr(kDisposition.size()));
  }
  return size * count;
}

size_t HTTPClient::Operation::readPart(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<PartReader*>(user);
  // Never more than is left: with 10 bytes in the part, 8 already read and room for 64, it copies
  // 2. The next call copies 0, which tells libcurl that the part has ended.
  size_t length = std::min(size * count, reader->data.size() - reader->offset);
  std::memcpy(buffer, reader->data.data() + reader->offset, length);
  reader->offset += length;
  return length;
}

// libcurl rewinds a part to send the body again (after a redirect).
int HTTPClient::Operation::seekPart(void* user, curl_off_t offset, int origin) {
  auto* reader = static_cast<PartReader*>(user);
  // Only absolute positions are served. An offset equal to the size is allowed and means the end
  // of the part.
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > reader->data.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  reader->offset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The network thread's loop: take over what the main thread left, let libcurl work, finish what is
// done, then sleep. All work on `multi` except the wake-up happens here while the thread runs.
void HTTPClient::Engine::run() {
  for (;;) {
    std::deque<std::unique_ptr<Operation>> arrived;
    std::vector<uint64_t> cancelNow;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (stopping) break;
      // Both lists are taken under one lock, and the lock is released before any libcurl work, so
      // the main thread is hardly held up.
      arrived.swap(queued);
      cancelNow.swap(cancelled);
    }
    for (auto& operation : arrived) {
      // New requests are added before cancellations are looked at. One started and cancelled
      // between two rounds is in both lists; the other way round its id would not be found and it
      // would run to its end.
      prepare(*operation);
      curl_multi_add_handle(multi, operation->easy);
      uint64_t id = operation->id;
      running.emplace(id, std::move(operation));
    }
    for (uint64_t id : cancelNow) {
      auto found = running.find(id);
      if (found == running.end()) continue;  // already finished
      std::unique_ptr<Operation> operation = std::move(found->second);
      running.erase(found);
      curl_multi_remove_handle(multi, operation->easy);
      drop(std::move(operation));
    }
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Operation* operation = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &operation);
      // Read before the handle is removed, because removal makes the message invalid.
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      // Always found: a handle in `multi` has its entry in `running`, and a cancellation takes it
      // out of both.
      auto found = running.find(operation->id);
      std::unique_ptr<Operation> owned = std::move(found->second);
      running.erase(found);
      finish(std::move(owned), result);
    }
    // curl_multi_wakeup ends this sleep. A wake-up sent before the sleep begins is remembered and
    // ends the next one at once, so work queued since the swap above does not wait for the
    // interval.
    curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
  }
  // The client has already ended the tickets of these requests, so no result is delivered for
  // them.
  for (auto& [id, operation] : running) {
    curl_multi_remove_handle(multi, operation->easy);
    drop(std::move(operation));
  }
  running.clear();
}

// A request that ends without an answer: its partial download goes.
void HTTPClient::Engine::drop(std::unique_ptr<Operation> operation) {
  if (operation->downloadFile.empty()) return;
  if (operation->file != nullptr) std::fclose(operation->file);
  // Cleared so that the destructor does not close the file a second time.
  operation->file = nullptr;
  std::error_code ignored;
  std::filesystem::remove(operation->downloadFile, ignored);
}

void HTTPClient::Engine::finish(std::unique_ptr<Operation> operation, CURLcode result) {
  std::optional<HTTPError> error;
  // The path is set for downloads alone and so doubles as the mark of one.
  bool isDownload = !operation->downloadFile.empty();
  if (isDownload && operation->file != nullptr) {
    // Buffered bytes reach the disk here, so a full disk may show only now. An earlier write error
    // keeps its own errno.
    if (std::fclose(operation->file) != 0 && !operation->fileFailed) {
      operation->fileFailed = true;
      operation->fileErrno = errno;
    }
    operation->file = nullptr;
  }
  // A failed write also makes the transfer fail, so the file error is tested first and the caller
  // learns the real cause.
  if (operation->fileFailed) {
    error = HTTPError{HTTPError::Kind::File, operation->fileErrno,
                      std::string("cannot write the download: ") +
                          std::strerror(operation->fileErrno)};
  } else if (result != CURLE_OK) {
    error = transportError(result, operation->errorText);
  } else {
    long status = 0;
    curl_easy_getinfo(operation->easy, CURLINFO_RESPONSE_CODE, &status);
    const char* contentType = nullptr;
    curl_easy_getinfo(operation->easy, CURLINFO_CONTENT_TYPE, &contentType);
    std::string mediaType = httptext::mediaType(contentType != nullptr ? contentType : "");
    // 204 passes; 304 and 404 become Status errors that carry the number as their code.
    if (status < 200 || status > 299) {
      error = HTTPError{HTTPError::Kind::Status, static_cast<int>(status),
                        "unacceptable status " + std::to_string(status)};
    } else if (!operation->acceptableContentTypes.empty() &&
               operation->acceptableContentTypes.count(mediaType) == 0) {
      error = HTTPError{HTTPError::Kind::ContentType, static_cast<int>(status),
                        "unacceptable content type \"" + mediaType + "\""};
    }
  }
  std::string suggested;
  if (isDownload) {
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(operation->downloadFile, ignored);
    } else {
      char* effective = nullptr;
      // The address after redirects. The text belongs to the handle, so it is used before recycle
      // gives the handle away.
      curl_easy_getinfo(operation->easy, CURLINFO_EFFECTIVE_URL, &effective);
      suggested = httptext::suggestedFilename(operation->contentDisposition,
                                              effective != nullptr ? effective : "");
    }
  }
  // Moving from an optional leaves it holding a value, so the test of `error` in the next argument
  // is right in whichever order the arguments are set up.
  deliverResult(operation->ticket, std::move(error), std::move(operation->responseBody),
                error || !isDownload ? std::filesystem::path() : operation->downloadFile,
                std::move(suggested));
  recycle(*operation);
}

// Sets up a handle for the request the main thread described: a finished one when there is one.
void HTTPClient::Engine::prepare(Operation& operation) {
  CURL* easy = nullptr;
  if (idleHandles.empty()) {
    easy = curl_easy_init();
  } else {
    easy = idleHandles.back();
    idleHandles.pop_back();
    // Also clears the pointers into the previous request's operation, which no longer exists.
    curl_easy_reset(easy);
  }
  operation.easy = easy;
  // Lets run get from a finished handle back to its operation. The address holds because the
  // operation lives on the heap and only its unique_ptr moves.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &operation);
  curl_easy_setopt(easy, CURLOPT_URL, operation.url.c_str());
  // Keeps libcurl from using signals for timeouts, which does not work in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, operation.errorText);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same schemes as the first address, so a reply cannot lead to a file:
  // address.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // Idle: fewer than one byte per second for the whole idle period.
  auto idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(timeouts.idle).count();
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The option takes whole seconds, and 0 would switch the check off, so an idle period under one
  // second counts as 1.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<int64_t>(idleSeconds, 1)));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Operation::appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &operation);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Operation::readHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &operation);
  // Servers answer at once; waiting for "100 Continue" only adds a round trip.
  operation.headers = curl_slist_append(operation.headers, "Expect:");
  switch (operation.kind) {
    case Operation::Kind::Form:
      operation.headers = curl_slist_append(
          operation.headers, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, operation.postBody.c_str());
      // The size is given because the body would otherwise be measured up to its first zero byte.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(operation.postBody.size()));
      break;
    case Operation::Kind::Multipart:
      operation.mime = curl_mime_init(easy);
      for (const auto& [name, value] : operation.fields) {
        curl_mimepart* part = curl_mime_addpart(operation.mime);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
      }
      // libcurl keeps the address of each reader, so the vector must not reallocate while it is
      // filled.
      operation.readers.reserve(operation.files.size());
      for (const MultipartFormData::FilePart& file : operation.files) {
        curl_mimepart* part = curl_mime_addpart(operation.mime);
        curl_mime_name(part, file.name.c_str());
        curl_mime_filename(part, file.fileName.c_str());
        curl_mime_type(part, file.mimeType.c_str());
        Operation::PartReader& reader = operation.readers.emplace_back();
        reader.data = file.data;
        curl_mime_data_cb(part, static_cast<curl_off_t>(file.data.size()), &Operation::readPart,
                          &Operation::seekPart, nullptr, &reader);
      }
      // curl_mime_data copied the field values, so they can go. The files must stay, since the
      // readers point into them.
      operation.fields.clear();
      curl_easy_setopt(easy, CURLOPT_MIMEPOST, operation.mime);
      break;
    case Operation::Kind::Download:
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      // Replaces the total time set above, as downloads have a limit of their own.
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.totalDownload.count()));
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Operation::writeFile);
      break;
  }
  // libcurl does not copy this list either; the operation frees it at its end.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, operation.headers);
}

// Keeps a finished request's handle for the next one. The handle is out of `multi`.
void HTTPClient::Engine::recycle(Operation& operation) {
  // With 8 handles already idle, a ninth stays with its operation, whose destructor cleans it up.
  if (operation.easy == nullptr || idleHandles.size() >= kIdleHandles) return;
  idleHandles.push_back(std::exchange(operation.easy, nullptr));
}

void HTTPClient::Engine::deliverResult(const std::shared_ptr<Ticket>& ticket,
                                       std::optional<HTTPError> error, std::string body,
                                       std::filesystem::path downloadFile,
                                       std::string suggestedFilename) {
  // Called on the network thread; the block runs where `deliver` puts it, by default on the main
  // thread. It holds the ticket itself, so it can answer or drop the reply without the operation.
  deliver([engine = self, ticket, error = std::move(error), body = std::move(body),
           downloadFile = std::move(downloadFile),
           suggestedFilename = std::move(suggestedFilename)]() mutable {
    if (ticket->finished) {
      // Cancelled, or the client is gone: the reply is dropped.
      if (!downloadFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(downloadFile, ignored);
      }
      return;
    }
    // The request is marked finished and taken out of `live` before any block runs, so a block
    // that counts or cancels requests no longer meets this one.
    ticket->finished = true;
    if (auto alive = engine.lock()) {
      alive->live.erase(ticket->id);
      NetworkActivityIndicatorManager::sharedManager().decrementActivityCount();
    }
    if (error) {
      if (ticket->failure) ticket->failure(*error);
      return;
    }
    if (downloadFile.empty()) {
      if (ticket->success) ticket->success(body);
      return;
    }
    std::filesystem::path target =
        ticket->destination ? ticket->destination(suggestedFilename) : std::filesystem::path();
    std::error_code moved;
    // Without a destination block, or when it returns an empty path, the download counts as
    // failed.
    if (target.empty()) {
      moved = std::make_error_code(std::errc::invalid_argument);
    } else {
      std::filesystem::rename(downloadFile, target, moved);
      if (moved) {  // another file system: copy instead
        std::filesystem::copy_file(downloadFile, target,
                                   std::filesystem::copy_options::overwrite_existing, moved);
      }
    }
    std::error_code ignored;
    // After a rename there is nothing left here to remove; after a copy or a failure this deletes
    // the temporary file.
    std::filesystem::remove(downloadFile, ignored);
    if (moved) {
      if (ticket->failure) {
        ticket->failure(HTTPError{HTTPError::Kind::File, moved.value(),
                                  "cannot move the download: " + moved.message()});
      }
      return;
    }
    if (ticket->downloaded) ticket->downloaded(target);
  });
}

HTTPClient::HTTPClient() : HTTPClient(Timeouts()) {}

HTTPClient::HTTPClient(Timeouts timeouts, Deliver deliver) {
  if (!deliver) {
    // The default puts the blocks on the main run loop, so that loop must run for answers to
    // arrive.
    deliver = [](std::function<void()> block) { RunLoop::main().post(std::move(block)); };
  }
  engine_ = std::make_shared<Engine>(timeouts, std::move(deliver));
  // Set before the thread starts, because deliverResult copies it there.
  engine_->self = engine_;
  // A plain pointer, since the destructor joins the thread before it lets go of the engine.
  Engine* engine = engine_.get();
  engine_->thread = std::thread([engine] {
    pthread_setname_np(pthread_self(), kNetworkThreadName);
    engine->run();
  });
}

HTTPClient::~HTTPClient() {
  // Requests still open end silently: neither their success nor their failure is called. The count
  // drops once for each, matching the increment in start.
  for (auto& [id, ticket] : engine_->live) {
    ticket->finishUnanswered();
    NetworkActivityIndicatorManager::sharedManager().decrementActivityCount();
  }
  engine_->live.clear();
  {
    std::lock_guard<std::mutex> hold(engine_->lock);
    engine_->stopping = true;
  }
  // Without this the join could wait for the rest of the poll interval.
  curl_multi_wakeup(engine_->multi);
  engine_->thread.join();
}

void HTTPClient::setAcceptableContentTypes(std::set<std::string> types) {
  acceptableContentTypes_ = std::move(types);
}

std::set<std::string> HTTPClient::acceptableContentTypes() const {
  return acceptableContentTypes_;
}

std::unique_ptr<HTTPClient::Operation> HTTPClient::makeOperation(const std::string& url) {
  auto operation = std::make_unique<Operation>();
  operation->ticket = std::make_shared<Ticket>();
  operation->ticket->url = url;
  // A copy, so changing the set later affects new requests only and the network thread needs no
  // lock for it.
  operation->acceptableContentTypes = acceptableContentTypes_;
  operation->url = url;
  return operation;
}

HTTPClient::OperationId HTTPClient::POST(const std::string& url, const FormFields& fields,
                                         Success success, Failure failure) {
  auto operation = makeOperation(url);
  operation->postBody = httptext::formURLEncoded(fields);
  operation->ticket->success = std::move(success);
  operation->ticket->failure = std::move(failure);
  return start(std::move(operation));
}

HTTPClient::OperationId HTTPClient::POST(const std::string& url, const FormFields& fields,
                                         const ConstructingBody& body, Success success,
                                         Failure failure) {
  MultipartFormData formData;
  // Runs on the caller's thread before the request is made, so the form data must be complete when
  // it returns.
  if (body) body(formData);
  auto operation = makeOperation(url);
  operation->kind = Operation::Kind::Multipart;
  operation->fields = fields;
  operation->files = formData.takeParts();
  operation->ticket->success = std::move(success);
  operation->ticket->failure = std::move(failure);
  return start(std::move(operation));
}

void HTTPClient::download(const std::string& url, Destination destination,
                          DownloadCompletion completion, Failure failure) {
  auto operation = makeOperation(url);
  operation->kind = Operation::Kind::Download;
  std::string pattern = (std::filesystem::path(Folders::temporary()) / "download-XXXXXX").string();
  // Creates the file and writes the chosen name over the six X's in place, which is why the
  // pattern is a modifiable string.
  int fd = mkstemp(pattern.data());
  if (fd >= 0) operation->file = fdopen(fd, "wb");
  if (operation->file == nullptr) {
    // Taken before close, which may change errno.
    int error = errno;
    if (fd >= 0) ::close(fd);
    // Reported through `deliver`, as other failures are. No ticket was started, so neither `live`
    // nor the activity count needs undoing.
    engine_->deliver([failure = std::move(failure), error] {
      if (failure) {
        failure(HTTPError{HTTPError::Kind::File, error,
                          std::string("cannot create the download file: ") +
                              std::strerror(error)});
      }
    });
    return;
  }
  // Set once the file is open; from here on finish and drop treat the operation as a download and
  // look after the file.
  operation->downloadFile = pattern;
  operation->ticket->destination = std::move(destination);
  operation->ticket->downloaded = std::move(completion);
  operation->ticket->failure = std::move(failure);
  // The id is not handed on, so downloads are cancelled through cancelAllOperations.
  start(std::move(operation));
}

HTTPClient::OperationId HTTPClient::start(std::unique_ptr<Operation> operation) {
  OperationId id = engine_->nextId++;
  operation->id = id;
  operation->ticket->id = operation->id;
  engine_->live.emplace(operation->id, operation->ticket);
  // Balanced by one decrement, made by the reply, by cancel or by the destructor, whichever ends
  // the ticket.
  NetworkActivityIndicatorManager::sharedManager().incrementActivityCount();
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(engine_->lock);
    // Requests that find others queued ride on the wake-up those asked for.
    wake = engine_->queued.empty();
    engine_->queued.push_back(std::move(operation));
  }
  if (wake) curl_multi_wakeup(engine_->multi);
  return id;
}

void HTTPClient::cancelAllOperations() {
  std::map<uint64_t, std::shared_ptr<Ticket>> cancelled;
  // Emptied before any failure block is queued, so the cancelled requests no longer count as open.
  cancelled.swap(engine_->live);
  cancel(std::move(cancelled));
}

void HTTPClient::cancelOperation(OperationId id) {
  auto found = engine_->live.find(id);
  if (found == engine_->live.end()) return;
  std::map<uint64_t, std::shared_ptr<Ticket>> cancelled;
  cancelled.insert(engine_->live.extract(found));
  cancel(std::move(cancelled));
}

// Expects tickets already taken out of `live`. If the network thread has finished one of them in
// the meantime, its id is not found there, and the waiting reply sees the finished mark.
void HTTPClient::cancel(std::map<uint64_t, std::shared_ptr<Ticket>> cancelled) {
  if (cancelled.empty()) return;
  {
    std::lock_guard<std::mutex> hold(engine_->lock);
    for (auto& [id, ticket] : cancelled) engine_->cancelled.push_back(id);
  }
  curl_multi_wakeup(engine_->multi);
  for (auto& [id, ticket] : cancelled) {
    // The failure block is moved out before finishUnanswered clears the rest, and is delivered
    // later, not called from within cancel.
    engine_->deliver([failure = std::move(ticket->failure)] {
      if (failure) failure(HTTPError{HTTPError::Kind::Cancelled, 0, "cancelled"});
    });
    ticket->finishUnanswered();
    NetworkActivityIndicatorManager::sharedManager().decrementActivityCount();
  }
}

// Counts requests whose reply has arrived but not yet been delivered, and leaves out cancelled
// ones.
size_t HTTPClient::operationCount() const { return engine_->live.size(); }

std::vector<std::string> HTTPClient::operationURLs() const {
  std::vector<std::string> urls;
  urls.reserve(engine_->live.size());
  // The map is ordered by id, so the addresses come in starting order, as the caller gave them and
  // not as redirected.
  for (const auto& [id, ticket] : engine_->live) urls.push_back(ticket->url);
  return urls;
}

}  // namespace platform
