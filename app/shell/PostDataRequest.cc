/*
 * Sends form posts and multipart uploads to one server base, at once or on the main loop's next
 * turn. Signed posts all end in postDataRequest, with the reply variant wrapping its success block
 * in a parser first; uploads all end in postMultipart. A deferred post is owned by its queued
 * block and merely watched by the waiting list, and taking it off that list is what cancels it.
 * Counts, paths and cancellation therefore combine the HTTP client's operations with that list,
 * which has no lock and relies on the main thread.
 */
#include "app/shell/PostDataRequest.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataSignature.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"

namespace {

constexpr const char* kPicturePart = "myPic";
constexpr const char* kRecordingPart = "myPic1";
constexpr const char* kPictureType = "image/png";
// The server keys recordings by this bare type, not a full media type.
constexpr const char* kRecordingType = "wav";

// The upload file name's date in local time, formed anew per part.
std::string uploadDateText() {
  return platform::DateFormatter(std::string(PostDataRequest::kUploadDateFormat))
      .stringFromDate(platform::Date::now());
}

// The success block of a post whose caller reads the reply envelope.
PostDataRequest::Success readingReply(PostDataRequest::ReplySuccess success,
                                      PostDataRequest::Failed failed) {
  return [success = std::move(success), failed = std::move(failed)](const std::string& bytes) {
    std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
    // An unreadable body goes to the failed block and returns, so one reply never reaches both
    // blocks.
    if (!reply) {
      if (failed) {
        failed(platform::HTTPError{platform::HTTPError::Kind::UnreadableReply, 0,
                                   "the reply is not a JSON object"});
      }
      return;
    }
    if (success) success(*reply);
  };
}

}  // namespace

// Holds its own copies of everything the post needs, because the caller's arguments are gone by
// the time the turn comes.
struct PostDataRequest::WaitingPost {
  std::string path;
  MakeParameter parameter;
  Success success;
  Failed failed;
  // Sent as postDataRequestForReply with this block (made into a reading one at the turn).
  std::optional<ReplySuccess> replySuccess;
};

// Kept in a shared object apart from the client so that a queued block can find out through a weak
// pointer whether the client still exists; owner may be used only after that lock succeeds.
struct PostDataRequest::NextTurn {
  PostDataRequest* owner;
  // Main thread only. The turn's block holds each post; the list only watches it.
  std::vector<std::weak_ptr<WaitingPost>> waiting;
};

PostDataRequest& PostDataRequest::sharedInstance() {
  static PostDataRequest instance;
  return instance;
}

// The waiting state points back at this object, so the object must keep its address; a copy would
// share a state that names the wrong owner.
PostDataRequest::PostDataRequest()
    : httpManager(std::make_shared<platform::HTTPClient>()),
      nextTurn_(std::make_shared<NextTurn>(NextTurn{this, {}})) {}

PostDataRequest::~PostDataRequest() = default;

std::string PostDataRequest::requestURL(const std::string& path) const {
  // Joined without a separator, so the configured base has to end in a slash. It is read on each
  // call, and a changed setting applies from the next request on.
  return platform::Settings::text(kBaseURLSetting, kDefaultBaseURL) + path;
}

PostDataRequest::RequestHandle PostDataRequest::postDataRequest(const std::string& path,
                                                               const nlohmann::json& parameter,
                                                               Success success, Failed failed) {
  std::string salt = platform::Settings::text(kSaltSetting, kDefaultSalt);
  std::string signature = PostDataSignature::signatureValue(path, parameter, salt);
  auto fields = PostDataSignature::formFields(parameter);
  // Removing a caller's field of this name first leaves exactly one signature, as the last field.
  std::erase_if(fields, [](const auto& field) { return field.first == kSignatureField; });
  fields.emplace_back(kSignatureField, signature);
  // httpManager is public, so the accepted type is set again before each post instead of relying
  // on an earlier value.
  httpManager->setAcceptableContentTypes({std::string(kAcceptableContentType)});
  return httpManager->POST(requestURL(path), fields, std::move(success), std::move(failed));
}

PostDataRequest::RequestHandle PostDataRequest::postDataRequestForReply(
    const std::string& path, const nlohmann::json& parameter, ReplySuccess success,
    Failed failed) {
  // The failed block is copied because it is needed twice: by the wrapper for unreadable bodies
  // and by the client for its own errors. Moving it in one argument could leave the other empty,
  // as their evaluation order is unspecified.
  return postDataRequest(path, parameter, readingReply(std::move(success), failed), failed);
}

void PostDataRequest::postDataRequestNextTurn(std::string path, MakeParameter parameter,
                                              Success success, Failed failed) {
  // Made in place (no temporary to move from).
  postNextTurn(std::make_shared<WaitingPost>(
      WaitingPost{std::move(path), std::move(parameter), std::move(success), std::move(failed),
                  std::nullopt}));
}

void PostDataRequest::postDataRequestForReplyNextTurn(std::string path, MakeParameter parameter,
                                                      ReplySuccess success, Failed failed) {
  // The plain success block stays empty here; the filled optional marks the post as one whose
  // reply is to be read.
  postNextTurn(std::make_shared<WaitingPost>(WaitingPost{
      std::move(path), std::move(parameter), Success(), std::move(failed), std::move(success)}));
}

void PostDataRequest::postNextTurn(std::shared_ptr<WaitingPost> post) {
  // Entries whose block was dropped unrun are swept out here, so the list does not grow with dead
  // ones.
  std::erase_if(nextTurn_->waiting, [](const auto& waiting) { return waiting.expired(); });
  nextTurn_->waiting.push_back(post);
  // The block holds the post strongly and the state weakly: a dropped block frees its post, and a
  // destroyed client turns the block into a no-op.
  platform::RunLoop::main().post([turn = std::weak_ptr<NextTurn>(nextTurn_), post] {
    std::shared_ptr<NextTurn> state = turn.lock();
    if (!state) return;
    // Compares the post objects themselves, so two waiting posts with the same path are told
    // apart.
    auto found = std::find_if(state->waiting.begin(), state->waiting.end(),
                              [&](const auto& waiting) { return waiting.lock() == post; });
    // Cancelled meanwhile.
    if (found == state->waiting.end()) return;
    // Taken off the list before sending; otherwise the post would be counted both as waiting and
    // as running.
    state->waiting.erase(found);
    // A missing maker stands for an empty dictionary.
    const nlohmann::json parameter = post->parameter ? post->parameter() : nlohmann::json::object();
    // Tests the optional, not the function in it: even an empty reply block takes the reading
    // route, so an unreadable body still reaches the failed block.
    if (post->replySuccess) {
      state->owner->postDataRequestForReply(post->path, parameter, std::move(*post->replySuccess),
                                            std::move(post->failed));
      return;
    }
    state->owner->postDataRequest(post->path, parameter, std::move(post->success),
                                  std::move(post->failed));
  });
}

void PostDataRequest::postMultipart(
    const std::string& path, const nlohmann::json& parameter,
    const std::function<void(platform::MultipartFormData&)>& appendParts, Success success,
    Failed failed) {
  // No signature is added on this path; the fields are the parameters alone.
  httpManager->setAcceptableContentTypes({std::string(kAcceptableContentType)});
  httpManager->POST(requestURL(path), PostDataSignature::formFields(parameter), appendParts,
                    std::move(success), std::move(failed));
}

void PostDataRequest::postDataAndImageRequest(const std::string& path,
                                              const nlohmann::json& parameter,
                                              const std::vector<std::string>& imageDataArr,
                                              Success success, Failed failed) {
  postDataAndImageRequestImageStr(path, parameter, imageDataArr, kPicturePart,
                                  std::move(success), std::move(failed));
}

void PostDataRequest::postDataAndImageRequestImageStr(
    const std::string& path, const nlohmann::json& parameter,
    const std::vector<std::string>& imageDataArr, const std::string& imageStr, Success success,
    Failed failed) {
  // The block refers to this call's arguments, so it must not be kept or run after the call
  // returns. An empty picture list adds no parts and sends just the fields.
  postMultipart(
      path, parameter,
      [&](platform::MultipartFormData& formData) {
        for (const std::string& image : imageDataArr) {
          formData.appendPartWithFileData(image, imageStr, uploadDateText() + ".png",
                                          kPictureType);
        }
      },
      std::move(success), std::move(failed));
}

void PostDataRequest::postDataVideoAndImageRequest(const std::string& path,
                                                   const nlohmann::json& parameter,
                                                   std::string imageData, std::string videoData,
                                                   Success success, Failed failed) {
  postMultipart(
      path, parameter,
      [&](platform::MultipartFormData& formData) {
        // Formed once so that both files share a name and differ only in the extension.
        std::string date = uploadDateText();
        // The bodies are moved out of the arguments, so this block can fill a form only once.
        formData.appendPartWithFileData(std::move(imageData), kPicturePart, date + ".png",
                                        kPictureType);
        formData.appendPartWithFileData(std::move(videoData), kRecordingPart, date + ".wav",
                                        kRecordingType);
      },
      std::move(success), std::move(failed));
}

void PostDataRequest::colseRequst() {
  httpManager->cancelAllOperations();
  // Taken out element by element: the list keeps its room for the next posts.
  std::vector<std::weak_ptr<WaitingPost>> waiting(
      std::make_move_iterator(nextTurn_->waiting.begin()),
      std::make_move_iterator(nextTurn_->waiting.end()));
  // The turns already queued will still run, but they no longer find their posts here and send
  // nothing.
  nextTurn_->waiting.clear();
  // Reported on the main loop, as the running ones are.
  for (const auto& watched : waiting) {
    std::shared_ptr<WaitingPost> post = watched.lock();
    // A post may have gone with its dropped block, or have no failed block; neither has anything
    // to report.
    if (!post || !post->failed) continue;
    // Reporting in a later turn means a failed block may start new posts without disturbing this
    // loop or being caught by the same cancellation.
    platform::RunLoop::main().post([failed = std::move(post->failed)] {
      failed(platform::HTTPError{platform::HTTPError::Kind::Cancelled, 0, "cancelled"});
    });
  }
}

void PostDataRequest::cancelRequest(RequestHandle handle) {
  // Handle 0 names no post and is not passed on. Deferred posts return no handle, so only
  // colseRequst can cancel those while they wait.
  if (handle != 0) httpManager->cancelOperation(handle);
}

std::vector<std::string> PostDataRequest::requestPaths() const {
  std::vector<std::string> paths = httpManager->operationURLs();
  // The path of an empty request is the bare base; with it cut off, base + "user/a.do" is listed
  // as "user/a.do". A URL that does not start with the current base is listed whole.
  const std::string base = requestURL("");
  for (std::string& path : paths) {
    if (path.starts_with(base)) path.erase(0, base.size());
  }
  for (const auto& watched : nextTurn_->waiting) {
    // Locking skips posts that have expired but have not been swept out yet.
    if (std::shared_ptr<WaitingPost> post = watched.lock()) paths.push_back(post->path);
  }
  return paths;
}

size_t PostDataRequest::requestCount() const {
  // Expired entries stay in the list until the next deferred post or cancellation, so its size
  // alone would count too many.
  return httpManager->operationCount() +
         static_cast<size_t>(std::count_if(nextTurn_->waiting.begin(), nextTurn_->waiting.end(),
                                           [](const auto& waiting) { return !waiting.expired(); }));
}
