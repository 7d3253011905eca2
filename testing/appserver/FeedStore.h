#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

struct AppServerRequest;

// The photo side of the scenario store: posted photos and the grids that page through them.
// Loaded from the scenario's "photos":
//
//   {"photos": [{"picId": 88, "userId": 2001, "picUrl": "...", "picDesc": "sea",
//                "voiceUrl": "", "voiceLen": 0, "createTime": "2016-05-01 08:00:00"}]}
//
// Newest first: the grids list photos by descending picId. A poster is a host when the "mobile"
// of its account holds "@" (an e-mail address), else a user in China. Pages are counted from 1;
// a page beyond the end is empty. Any thread.
class FeedStore {
 public:
  // The user record of an account (without its password), or null when there is none.
  using UserRecord = std::function<nlohmann::json(int64_t userId)>;

  FeedStore(const nlohmann::json& scenario, UserRecord userRecord);

  // The reply envelope of `request`, or none when the path is not the feed's.
  std::optional<nlohmann::json> answer(const AppServerRequest& request);

  // Adds a photo (tests); its picId is the next free one when it has none. Returns the picId.
  int64_t addPhoto(nlohmann::json photo);

 private:
  struct Photo {
    int64_t picId = 0;
    int64_t userId = 0;
    nlohmann::json record;  // picUrl, picDesc, voiceUrl, voiceLen, createTime
  };

  nlohmann::json gridLocked(const AppServerRequest& request, bool hosts);
  nlohmann::json rowLocked(const Photo& photo) const;
  bool isHost(int64_t userId) const;

  UserRecord userRecord_;
  mutable std::mutex lock_;
  std::vector<Photo> photos_;  // Guarded by lock_; by descending picId.
  int64_t nextPicId_ = 1;      // Guarded by lock_.
};

}  // namespace testbed
