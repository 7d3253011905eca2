#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/feed/FeedValues.h"

class UIViewController;

// What the host lists (the rankings and the search) share: who asks, the follow toggle, the
// login for a signed-out follow, and the host page's return report. Main thread.
namespace HostFollow {

constexpr const char* kFollowPath = "attention/attentionUser.do";
constexpr const char* kLocationKey = "locationAllSortView";
constexpr const char* kStateKey = "guanZhuAllSortView";

// Whether the stored "SignIn" is the number 1.
bool isSignedIn();
// The "userId" of the lists' requests: the stored one when signed in, else the text "0".
nlohmann::json requestUserId();
// Sends the follow toggle of `host` for the stored user; `succeeded` runs when the reply's
// "success" reads as the integer 1 (and not after `owner` is gone). Failures change nothing.
void toggle(const nlohmann::json& host, std::weak_ptr<void> owner, std::function<void()> succeeded);
// Pushes the login screen (without the tab bar) animated on `controller`'s navigation controller.
void openLogin(UIViewController& controller);
// The row of a report's "locationAllSortView": an index path ({"row", "section"}) or a number.
std::optional<int64_t> reportedRow(const nlohmann::json& dic);

// Applies a host page's report to `rows`: the reported row takes the reported follow state when
// it still holds `host` (the host the page was opened for) and its state differs. Returns the
// row changed, none when nothing changed.
template <class Model>
std::optional<int64_t> applyReport(std::vector<std::shared_ptr<Model>>& rows,
                                   const nlohmann::json& dic, const nlohmann::json& host) {
  const std::optional<int64_t> row = reportedRow(dic);
  if (!row || *row < 0 || *row >= static_cast<int64_t>(rows.size()) || !rows[*row]) {
    return std::nullopt;
  }
  Model& model = *rows[*row];
  if (model.userId != host) return std::nullopt;
  const int64_t state = feed::integerOf(dic.value(kStateKey, nlohmann::json())) != 0 ? 1 : 0;
  const int64_t shown = feed::integerOf(model.isAttention) == 1 ? 1 : 0;
  if (state == shown) return std::nullopt;
  model.isAttention = state;
  return row;
}

}  // namespace HostFollow
