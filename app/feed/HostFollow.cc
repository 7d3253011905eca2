/*
 * Carries the follow toggle and its surroundings for the host lists: it reads the stored sign-in,
 * posts the toggle, opens the login and decodes the row in a host page's report.
 */
#include "app/feed/HostFollow.h"

#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/UINavigationController.h"

namespace HostFollow {

// A stored text "1" or a true does not equal the number 1 and counts as signed out.
bool isSignedIn() { return AppUserDefaults::objectForKey(AppUserDefaults::kSignIn) == 1; }

nlohmann::json requestUserId() {
  return isSignedIn() ? AppUserDefaults::objectForKey(AppUserDefaults::kUserId)
                      : nlohmann::json("0");
}

void toggle(const nlohmann::json& host, std::weak_ptr<void> owner,
            std::function<void()> succeeded) {
  PostDataRequest::sharedInstance().postDataRequest(
      kFollowPath,
      {{"attentioneder", host},
       {"attentioner", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}},
      [owner, succeeded = std::move(succeeded)](const std::string& bytes) {
        // Checked before the reply is parsed, because the callback may use what the owner held.
        if (owner.expired() || !succeeded) return;
        const std::optional<nlohmann::json> reply = platform::JSON::parse(bytes);
        if (!reply || !reply->is_object()) return;
        // The lenient reading takes 1, "1" and true alike.
        if (feed::integerOf(reply->value("success", nlohmann::json())) == 1) succeeded();
      },
      nullptr);
}

void openLogin(UIViewController& controller) {
  auto navigation = controller.navigationController();
  if (!navigation) return;
  auto login = std::make_shared<DengLuViewController>();
  login->pushWithoutTabBar = true;
  navigation->pushViewController(login, /*animated=*/true);
}

std::optional<int64_t> reportedRow(const nlohmann::json& dic) {
  // Looking up a key with value() throws on anything but an object.
  if (!dic.is_object()) return std::nullopt;
  const nlohmann::json location = dic.value(kLocationKey, nlohmann::json());
  if (location.is_object()) {
    const auto row = location.find("row");
    if (row == location.end() || !row->is_number()) return std::nullopt;
    // A row of 2.0 reads as 2; the range is left to applyReport.
    return feed::integerOf(*row);
  }
  if (location.is_number()) return feed::integerOf(location);
  return std::nullopt;
}

}  // namespace HostFollow
