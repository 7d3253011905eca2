#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class UIViewController;

namespace platform {

// The social login and share client (Sina Weibo, WeChat, QQ), as an in-process stand-in: it keeps
// its configuration, records what it was asked (sign-ins, profile fetches, opened URLs, activation
// notices) and leaves the outcome of a sign-in to whoever plays the user and the service: a test,
// or the program's script, answers with success (an account with its user identifier), a
// cancelled sign-in, or a success that leaves no account. Completions run on the main run loop.
//
// The configuration's keys and secrets are never logged. Main thread only.
class SocialClient {
 public:
  enum class Service { kSina, kWeChat, kQQ };
  enum class SignInOutcome { kSuccess, kCancelled, kNoAccount };

  struct Configuration {
    std::string appKey;  // the client's own application key
    bool logEnabled = false;
    std::string weChatAppId;
    std::string weChatAppSecret;
    std::string weChatUrl;  // the product's web address as the WeChat share link
    std::string sinaRedirectUrl;
    std::string qqAppId;
    std::string qqAppKey;
    std::string qqUrl;
    bool qqWebViewSupported = false;
  };

  // The account the client holds for a service after a sign-in.
  struct Account {
    std::string usid;  // the user identifier on that service
  };

  // What the client was asked to do, in order.
  struct Request {
    enum class Kind { kSignIn, kProfile };
    Kind kind;
    Service service;
    bool operator==(const Request&) const = default;
  };

  using Completion = std::function<void(bool success)>;

  static SocialClient& shared();

  // Copied into the kept configuration, whose texts keep their room from launch to launch.
  void configure(const Configuration& configuration);
  const Configuration& configuration() const { return configuration_; }
  bool isConfigured() const { return configured_; }

  // The application became active.
  void applicationDidBecomeActive() { ++activeNotices_; }
  int activeNotices() const { return activeNotices_; }

  // A URL another application opened this one with. Handled (true) when its scheme belongs to a
  // configured service: the WeChat application id, "tencent" + the QQ application id, or "wb" +
  // the client's application key.
  bool handleOpenURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  // Starts a sign-in with `service`, its screens shown over `presenter`. A sign-in still pending
  // is cancelled first (its completion hears false). The completion runs on the main run loop once
  // the sign-in is answered.
  void signIn(Service service, const std::shared_ptr<UIViewController>& presenter,
              Completion completion);
  // Fetches the account's profile; the stand-in only records it.
  void fetchProfile(Service service);
  // The account held for `service` since its last successful sign-in.
  std::optional<Account> account(Service service) const;

  // For a test or the program's script: the service of the sign-in waiting for an answer.
  std::optional<Service> pendingSignIn() const;
  // Answers the pending sign-in: success stores an account with `usid`; cancelled and no-account
  // store none; the completion hears true for success and no-account. False when none is pending.
  bool answerSignIn(SignInOutcome outcome, const std::string& usid = "");
  const std::vector<Request>& requests() const { return requests_; }

  // "sina", "wechat", "qq".
  static std::string_view serviceName(Service service);
  static std::optional<Service> serviceNamed(std::string_view name);

  // A share post: one target service (WeChat as a chat with a friend), the text, no picture,
  // location or URL resource, shown over `presenter`. Recorded; a test or the program's script
  // answers it with the service's response code, which the completion hears on the main run
  // loop.
  struct Post {
    Service target;
    std::string text;
    std::weak_ptr<UIViewController> presenter;
  };
  using PostCompletion = std::function<void(int responseCode)>;
  void postSNS(Service target, std::string text, const std::shared_ptr<UIViewController>& presenter,
               PostCompletion completion);
  const std::vector<Post>& posts() const { return posts_; }
  // Answers the oldest unanswered post; false when none waits.
  bool answerPost(int responseCode);

  void resetForTest();

 private:
  Configuration configuration_;
  bool configured_ = false;
  int activeNotices_ = 0;
  std::vector<std::string> openedURLs_;
  std::vector<Request> requests_;
  std::map<Service, Account> accounts_;
  std::optional<Service> pending_;
  Completion pendingCompletion_;
  std::vector<Post> posts_;
  std::vector<PostCompletion> postCompletions_;  // of the unanswered posts, oldest first
};

}  // namespace platform
