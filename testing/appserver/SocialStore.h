#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testbed {

struct AppServerRequest;
class FeedStore;

// The social side of the scenario store: comment notices, followed hosts, saved interests and
// recommended hosts. The scenario may carry an interest catalogue and give accounts tags:
//
//   {"interests": [{"interestId": 7, "interestLabel": "旅行", "interestIcon": "..."}],
//    "accounts": [{"userId": 2001, "mobile": "anna@palvor.test", "interests": [7, 2]}]}
//
// Comment notices are the likes ("type" 1) and comments ("type" 2) others gave the account's
// photos in the feed store, photo by photo newest first, each with "seenFlg" and the acting
// user's public record as "user". Followed hosts are the feed store's follows; recommended hosts
// are the hosts (a "mobile" with "@") with their tags as catalogue entries under "interests".
// Pages count from 1 (a page below 1 is refused). A user record in a reply never carries a
// password or an account key. Any thread.
class SocialStore {
 public:
  using UserIds = std::function<std::vector<int64_t>()>;

  SocialStore(const nlohmann::json& scenario, FeedStore& feed, UserIds userIds);

  // The reply envelope of `request`, or none when the path is not this store's.
  std::optional<nlohmann::json> answer(const AppServerRequest& request);

  // Marks the notice `messId` of `type` (1 a like, else a comment) seen; false when `userId`
  // has no such notice.
  bool markNoticeSeen(int64_t userId, int64_t type, int64_t messId);
  // Every comment notice of `userId`, as the pages list them.
  std::vector<nlohmann::json> notices(int64_t userId);
  // The interest ids `userId` saved, in the order sent.
  std::vector<int64_t> interestsOf(int64_t userId) const;

  static constexpr int64_t kLike = 1;
  static constexpr int64_t kComment = 2;

 private:
  nlohmann::json noticePageLocked(const AppServerRequest& request);
  nlohmann::json followedPageLocked(const AppServerRequest& request);
  nlohmann::json saveInterestsLocked(const AppServerRequest& request);
  nlohmann::json recommendedPageLocked(const AppServerRequest& request);
  std::vector<nlohmann::json> noticesLocked(int64_t userId);
  nlohmann::json tagsLocked(const nlohmann::json& ids) const;

  FeedStore& feed_;
  UserIds userIds_;
  mutable std::mutex lock_;
  nlohmann::json catalogue_;                                // Guarded by lock_.
  std::map<int64_t, std::vector<int64_t>> saved_;           // Guarded by lock_.
  std::map<std::pair<int64_t, int64_t>, int64_t> likeIds_;  // Guarded by lock_; (picId, liker).
  int64_t nextLikeId_ = 1;                                  // Guarded by lock_.
  std::set<std::pair<int64_t, int64_t>> seen_;              // Guarded by lock_; (kind, id).
};

}  // namespace testbed
