#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

struct AppServerRequest;

// The host lists of the scenario store: the overall and weekly rankings, the host search and the
// interest tags. Hosts are the accounts whose "mobile" holds "@"; an account may carry "score",
// "weekScore", "orderFlg" and "interestIds" (ids of the scenario's interest tags). The tags come from the scenario's
// "interests":
//
//   {"interests": [{"interestId": 1, "interestLabel": "旅行", "interestLabelA": "Travel",
//                   "interestIcon": "..."}]}
//
// Paths: "user/queryAllSortPage.do" and "user/queryWeekSortPage.do" (hosts by descending score,
// then by id; "isAttention" for "userId"), "user/searchPage.do" ("nickName" a part of the
// nickname, either case; "interestsId" one tag; each may be absent), "interests/queryPage.do".
// Pages count from 1; "pageSize" is clamped to 1..100 and a page beyond the end is empty; a page
// or size that is not a whole number is refused with a "message". Rows never carry a password or
// a social-account key. Any thread: it keeps no state of its own.
class HostListStore {
 public:
  // Every account's record (without its password), and whether one user follows another.
  using Accounts = std::function<std::vector<nlohmann::json>()>;
  using Follows = std::function<bool(int64_t attentioner, int64_t attentioneder)>;

  HostListStore(const nlohmann::json& scenario, Accounts accounts, Follows follows);

  // The reply envelope of `request`, or none when the path is not one of the lists'.
  std::optional<nlohmann::json> answer(const AppServerRequest& request) const;

 private:
  nlohmann::json rankingPage(const AppServerRequest& request, const char* scoreKey) const;
  nlohmann::json searchPage(const AppServerRequest& request) const;
  nlohmann::json interestPage(const AppServerRequest& request) const;
  // The host's record as another user sees it, with its tags and "isAttention" for `viewer`.
  nlohmann::json hostRow(nlohmann::json record, int64_t viewer) const;
  std::vector<nlohmann::json> hosts() const;

  Accounts accounts_;
  Follows follows_;
  std::vector<nlohmann::json> interests_;
};

}  // namespace testbed
