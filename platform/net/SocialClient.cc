/*
 * Records sign-ins, profile fetches, posts and opened URLs, and holds completions until an answer
 * is supplied. One sign-in can be pending at a time, while posts queue up and are answered oldest
 * first. Completions are posted to the main run loop, so they run after the call that triggered
 * them has changed the client's state.
 */
#include "platform/net/SocialClient.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

std::string lowerScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme = url.substr(0, colon);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void completeLater(SocialClient::Completion completion, bool success) {
  if (!completion) return;
  RunLoop::main().post([completion = std::move(completion), success] { completion(success); });
}

}  // namespace

SocialClient& SocialClient::shared() {
  static SocialClient client;
  return client;
}

void SocialClient::configure(const Configuration& configuration) {
  configuration_ = configuration;
  configured_ = true;
}

bool SocialClient::handleOpenURL(const std::string& url) {
  // Recorded before the checks, so refused URLs appear in openedURLs as well.
  openedURLs_.push_back(url);
  const std::string scheme = lowerScheme(url);
  // An empty scheme must stop here, because an unset id leaves an empty candidate below that would
  // equal it.
  if (scheme.empty() || !configured_) return false;
  // An unset id gives no bare prefix: "tencent" alone never matches, while a QQ id of "10A"
  // accepts "tencent10a".
  const std::string candidates[] = {
      configuration_.weChatAppId.empty() ? "" : lower(configuration_.weChatAppId),
      configuration_.qqAppId.empty() ? "" : "tencent" + lower(configuration_.qqAppId),
      configuration_.appKey.empty() ? "" : "wb" + lower(configuration_.appKey),
  };
  return std::any_of(std::begin(candidates), std::end(candidates),
                     [&](const std::string& candidate) { return candidate == scheme; });
}

void SocialClient::signIn(Service service, const std::shared_ptr<UIViewController>& /*presenter*/,
                          Completion completion) {
  // The replaced sign-in hears false. Its completion is moved out first, leaving the slot free for
  // the new one.
  if (pending_) completeLater(std::exchange(pendingCompletion_, {}), false);
  requests_.push_back({Request::Kind::kSignIn, service});
  pending_ = service;
  pendingCompletion_ = std::move(completion);
}

void SocialClient::fetchProfile(Service service) {
  requests_.push_back({Request::Kind::kProfile, service});
}

std::optional<SocialClient::Account> SocialClient::account(Service service) const {
  auto found = accounts_.find(service);
  if (found == accounts_.end()) return std::nullopt;
  return found->second;
}

std::optional<SocialClient::Service> SocialClient::pendingSignIn() const { return pending_; }

bool SocialClient::answerSignIn(SignInOutcome outcome, const std::string& usid) {
  if (!pending_) return false;
  // Cleared before the completion is queued, so that completion can start another sign-in without
  // cancelling this one.
  const Service service = *std::exchange(pending_, std::nullopt);
  if (outcome == SignInOutcome::kSuccess) {
    accounts_[service] = Account{usid};
  } else {
    // A cancelled or account-less answer also removes an account held from an earlier sign-in.
    accounts_.erase(service);
  }
  // kNoAccount reports true as well, so a caller that needs the account must still look it up with
  // account().
  completeLater(std::exchange(pendingCompletion_, {}), outcome != SignInOutcome::kCancelled);
  return true;
}

std::string_view SocialClient::serviceName(Service service) {
  switch (service) {
    case Service::kSina:
      return "sina";
    case Service::kWeChat:
      return "wechat";
    case Service::kQQ:
      return "qq";
  }
  return "";
}

std::optional<SocialClient::Service> SocialClient::serviceNamed(std::string_view name) {
  // Searches through serviceName, so the two directions cannot disagree; the match is
  // case-sensitive.
  for (Service service : {Service::kSina, Service::kWeChat, Service::kQQ}) {
    if (serviceName(service) == name) return service;
  }
  return std::nullopt;
}

void SocialClient::postSNS(Service target, std::string text,
                           const std::shared_ptr<UIViewController>& presenter,
                           PostCompletion completion) {
  posts_.push_back(Post{target, std::move(text), presenter});
  // An empty completion is queued too, so that each answer uses up exactly one post. Answering
  // shortens this queue but not posts_, so their indexes stop matching after the first answer.
  postCompletions_.push_back(std::move(completion));
}

bool SocialClient::answerPost(int responseCode) {
  if (postCompletions_.empty()) return false;
  // Taken off the queue before it is scheduled, so the next answer goes to the next post.
  PostCompletion completion = std::move(postCompletions_.front());
  postCompletions_.erase(postCompletions_.begin());
  if (completion) {
    RunLoop::main().post([completion = std::move(completion), responseCode] {
      completion(responseCode);
    });
  }
  return true;
}

// Completions still waiting for an answer are discarded unheard; those already posted to the run
// loop hold their own copy and are not withdrawn.
void SocialClient::resetForTest() { *this = SocialClient(); }

}  // namespace platform
