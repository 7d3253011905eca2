#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {
class HTTPClient;
class MultipartFormData;
struct HTTPError;
}  // namespace platform

struct PostDataReply;

// The one client of the application server. A screen posts a path relative to the server base
// ("user/loginforChina.do", no leading slash) with a parameter dictionary (a JSON object of text
// and number values); plain requests are signed form POSTs, uploads unsigned multipart POSTs.
// The reply body comes back as raw bytes; the caller reads the JSON envelope (PostDataReply).
//
// A reply succeeds with a 2xx status and the content type "text/html"; transport errors, other
// statuses and other content types end in `failed`. The client keeps no state about requests
// beyond those waiting for the main loop's next turn, never retries and shows nothing. Either
// block may be empty (then it is not called).
//
// Main thread only: requests run concurrently off the main thread, and both blocks run on the
// main run loop in the order the replies arrive.
class PostDataRequest {
 public:
  using Success = std::function<void(const std::string& bytes)>;
  using Failed = std::function<void(const platform::HTTPError& error)>;
  using ReplySuccess = std::function<void(const PostDataReply& reply)>;
  using MakeParameter = std::function<nlohmann::json()>;
  // Names one post for cancelRequest; 0 names none.
  using RequestHandle = uint64_t;

  // Deployment settings (platform::Settings) and their built-in values.
  static constexpr std::string_view kBaseURLSetting = "app.server_base_url";
  static constexpr std::string_view kDefaultBaseURL = "http://127.0.0.1:8080/palvor/";
  static constexpr std::string_view kSaltSetting = "app.request_salt";
  static constexpr std::string_view kDefaultSalt =
      "b7a15c0e6f28d49371ac5e0b8f63e9c4a09e3b51f7d268c0e4b93a7f15d02c8e6b49f3a7";

  static constexpr std::string_view kSignatureField = "taoken";
  static constexpr std::string_view kAcceptableContentType = "text/html";
  static constexpr std::string_view kUploadDateFormat = "yyyy-MM-dd HH:mm:ss";

  // The shared client, created on first use (safe against concurrent first use).
  static PostDataRequest& sharedInstance();

  PostDataRequest();
  ~PostDataRequest();
  PostDataRequest(const PostDataRequest&) = delete;
  PostDataRequest& operator=(const PostDataRequest&) = delete;

  // Signed form POST: every parameter, blank ones included, plus "taoken" (replacing a caller's
  // own).
  RequestHandle postDataRequest(const std::string& path, const nlohmann::json& parameter,
                                Success success, Failed failed);
  // The same request, with the reply envelope read for the caller: a body that is not a JSON
  // object ends in `failed` with HTTPError::Kind::UnreadableReply, so that a caller never reads
  // (or stores) anything from it.
  RequestHandle postDataRequestForReply(const std::string& path, const nlohmann::json& parameter,
                                        ReplySuccess success, Failed failed);
  // The same two posts, signed and sent on the main run loop's next turn: for requests that a
  // screen starts while it is being built and that its first appearance does not wait for.
  // Until then colseRequst cancels them as it cancels running ones. `parameter` makes the
  // parameter dictionary at that turn, so that a screen being built makes none; it gives what
  // the caller would have passed at once (values it reads now, it captures now).
  void postDataRequestNextTurn(std::string path, MakeParameter parameter, Success success,
                               Failed failed);
  void postDataRequestForReplyNextTurn(std::string path, MakeParameter parameter,
                                       ReplySuccess success, Failed failed);
  // Unsigned multipart POST: the parameters as fields, then each PNG picture as a part "myPic".
  void postDataAndImageRequest(const std::string& path, const nlohmann::json& parameter,
                               const std::vector<std::string>& imageDataArr, Success success,
                               Failed failed);
  // The same with each picture under the part name `imageStr`.
  void postDataAndImageRequestImageStr(const std::string& path, const nlohmann::json& parameter,
                                       const std::vector<std::string>& imageDataArr,
                                       const std::string& imageStr, Success success,
                                       Failed failed);
  // Unsigned multipart POST: the picture as part "myPic", then the WAV recording as "myPic1".
  // The bodies are taken over: a caller done with them moves them in, and they are not copied.
  void postDataVideoAndImageRequest(const std::string& path, const nlohmann::json& parameter,
                                    std::string imageData, std::string videoData, Success success,
                                    Failed failed);
  // Cancels every running request: no success block of one of them runs afterwards; each reports
  // a platform::HTTPError of kind Cancelled to its failed block.
  void colseRequst();
  // Cancels the one post `handle` as colseRequst cancels each; the others run on. Nothing when
  // it has finished (or is 0).
  void cancelRequest(RequestHandle handle);
  // Running requests and those waiting for the next turn, and their paths (a running one's URL
  // past the base URL, oldest first; then the waiting ones in order).
  size_t requestCount() const;
  std::vector<std::string> requestPaths() const;

  // The request manager: form and raw-bytes reply handling, the running requests.
  std::shared_ptr<platform::HTTPClient> httpManager;

 private:
  struct NextTurn;
  struct WaitingPost;

  std::string requestURL(const std::string& path) const;
  // Sends the post on the main run loop's next turn unless colseRequst cancels it first.
  void postNextTurn(std::shared_ptr<WaitingPost> post);
  void postMultipart(const std::string& path, const nlohmann::json& parameter,
                     const std::function<void(platform::MultipartFormData&)>& appendParts,
                     Success success, Failed failed);

  // Posts waiting for the next turn, in the order they were made; a post whose turn was dropped
  // with the run loop's queue has expired.
  std::shared_ptr<NextTurn> nextTurn_;
};
