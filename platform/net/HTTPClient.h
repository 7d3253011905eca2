#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct Ticket;

// Why a request failed.
struct HTTPError {
  enum class Kind {
    Transport,    // no reply: connection, time-out, protocol (code: the libcurl code)
    Status,       // a status outside 200-299 (code: the status)
    ContentType,  // a reply whose media type is not acceptable (code: the status)
    Cancelled,    // cancelAllOperations (code 0)
    File,         // a download could not be written (code: errno)
    UnreadableReply,  // set by a caller whose parser refused the body (code 0)
  };
  Kind kind = Kind::Transport;
  int code = 0;
  std::string description;
};

// The body of a multipart POST: ordinary fields come from the parameters; file parts are appended
// in order by the caller's body-building block.
class MultipartFormData {
 public:
  struct FilePart {
    std::string data;
    std::string name;
    std::string fileName;
    std::string mimeType;
  };

  void appendPartWithFileData(std::string data, std::string name, std::string fileName,
                              std::string mimeType);
  const std::vector<FilePart>& parts() const { return parts_; }
  // Hands the parts over, leaving none.
  std::vector<FilePart> takeParts() { return std::move(parts_); }

 private:
  std::vector<FilePart> parts_;
};

// The HTTP client of the application: form and multipart POSTs, file downloads, cancel-all.
//
// Requests run concurrently on the client's own network thread ("HTTPClient"); their completion
// blocks run through the delivery function given at construction, which is the main run loop in
// the application, so completions arrive on the main thread in the order the replies arrive.
// Each request ends in exactly one of its two blocks; an empty block is not called.
//
// A reply succeeds when its status is 200-299 and, when a set of acceptable content types is set,
// its media type (the Content-Type before any ";", lower case) is in the set. No request hangs:
// each has a connect time-out, an idle time-out (no byte moved) and a total time-out.
//
// Public calls: main thread (the thread that runs the delivered blocks). The destructor cancels
// what is running without calling any block, then joins the network thread.
class HTTPClient {
 public:
  using FormFields = std::vector<std::pair<std::string, std::string>>;
  using Success = std::function<void(const std::string& body)>;
  using Failure = std::function<void(const HTTPError& error)>;
  using ConstructingBody = std::function<void(MultipartFormData& formData)>;
  // Given the file name the reply suggests (always a plain file name, never a path), returns
  // where the download goes.
  using Destination =
      std::function<std::filesystem::path(const std::string& suggestedFilename)>;
  using DownloadCompletion = std::function<void(const std::filesystem::path& location)>;
  using Deliver = std::function<void(std::function<void()> block)>;

  struct Timeouts {
    std::chrono::milliseconds connect = std::chrono::seconds(15);
    std::chrono::milliseconds idle = std::chrono::seconds(60);
    std::chrono::milliseconds total = std::chrono::seconds(120);
    std::chrono::milliseconds totalDownload = std::chrono::minutes(10);
  };

  // `deliver` hands a block to the thread that runs completions; empty means the main run loop.
  HTTPClient();
  explicit HTTPClient(Timeouts timeouts, Deliver deliver = Deliver());
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // An empty set accepts every content type.
  void setAcceptableContentTypes(std::set<std::string> types);
  std::set<std::string> acceptableContentTypes() const;

  // Names one request for cancelOperation; never 0.
  using OperationId = uint64_t;

  // URL-encoded form POST of `fields`, in their order.
  OperationId POST(const std::string& url, const FormFields& fields, Success success,
                   Failure failure);
  // multipart/form-data POST: `fields` as ordinary parts, then the file parts the block appends.
  OperationId POST(const std::string& url, const FormFields& fields, const ConstructingBody& body,
                   Success success, Failure failure);
  // GET `url` into the file `destination` chooses; the file appears only after a 2xx reply was
  // received in full (an existing file of that name is replaced).
  void download(const std::string& url, Destination destination, DownloadCompletion completion,
                Failure failure);

  // Stops every running request; each reports HTTPError::Kind::Cancelled to its failure block,
  // also one whose reply had arrived but whose completion had not run yet. No success block of
  // a cancelled request runs.
  void cancelAllOperations();
  // Stops the one request `id` as cancelAllOperations stops each; nothing when it has finished.
  void cancelOperation(OperationId id);
  // Requests whose completion has not run yet, and their URLs (oldest first).
  size_t operationCount() const;
  std::vector<std::string> operationURLs() const;

 private:
  struct Operation;
  struct Engine;

  std::unique_ptr<Operation> makeOperation(const std::string& url);
  OperationId start(std::unique_ptr<Operation> operation);
  void cancel(std::map<uint64_t, std::shared_ptr<Ticket>> tickets);

  std::set<std::string> acceptableContentTypes_;  // main thread
  std::shared_ptr<Engine> engine_;
};

}  // namespace platform
