#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
// a page beyond the end is empty.
//
// The scenario may add "likes" ([{"userId", "picId"}]) and "follows" ([{"attentioner",
// "attentioneder"}]); a photo without "picUrl" gets the address of its picture file, a small
// one-colour JPEG ("colour": "#RRGGBB", else one made from its id) served by GET under
// kFileRoute once the server has told the store its address (setFileBase). It also answers a
// user's liked photos ("userPic/queryLikePage.do", the newest like first), the photos of the
// hosts a user follows ("userPic/queryRingPage.do", each with the poster's record as "user",
// "isLike" and "likeCount") and the follow toggle ("attention/attentionUser.do"). A user record
// in a reply never carries a password or a social-account key. Any thread.
class FeedStore {
 public:
  // The user record of an account (without its password), or null when there is none.
  using UserRecord = std::function<nlohmann::json(int64_t userId)>;

  FeedStore(const nlohmann::json& scenario, UserRecord userRecord);

  // The reply envelope of `request`, or none when the path is not the feed's.
  std::optional<nlohmann::json> answer(const AppServerRequest& request);

  // Adds a photo (tests); its picId is the next free one when it has none. Returns the picId.
  int64_t addPhoto(nlohmann::json photo);

  // The GET route of the picture files, relative to the server: "<kFileRoute><picId>.jpg".
  static constexpr const char* kFileRoute = "/testbed/photos/";
  // The server's own address ("http://127.0.0.1:<port>"), for the pictures' addresses.
  void setFileBase(const std::string& base);
  // The picture file named `name` ("<picId>.jpg"), or none.
  std::optional<std::string> file(const std::string& name) const;
  // Likes and follows as held now (tests).
  void addLike(int64_t userId, int64_t picId);
  bool follows(int64_t attentioner, int64_t attentioneder) const;

 private:
  struct Photo {
    int64_t picId = 0;
    int64_t userId = 0;
    nlohmann::json record;  // picUrl, picDesc, voiceUrl, voiceLen, createTime
  };

  nlohmann::json gridLocked(const AppServerRequest& request, bool hosts);
  nlohmann::json likedPageLocked(const AppServerRequest& request);
  nlohmann::json ringPageLocked(const AppServerRequest& request);
  nlohmann::json followLocked(const AppServerRequest& request);
  // The page "page" of "pageSize" (clamped) of `listed`, as reply rows made by `row`.
  nlohmann::json pageLocked(const AppServerRequest& request, const std::vector<const Photo*>& listed,
                            const std::function<nlohmann::json(const Photo&)>& row) const;
  const Photo* photoLocked(int64_t picId) const;
  int64_t likeCountLocked(int64_t picId) const;
  // The poster's record as a reply may carry it.
  nlohmann::json publicUser(int64_t userId) const;
  nlohmann::json rowLocked(const Photo& photo) const;
  bool isHost(int64_t userId) const;

  UserRecord userRecord_;
  mutable std::mutex lock_;
  std::vector<Photo> photos_;  // Guarded by lock_; by descending picId.
  int64_t nextPicId_ = 1;      // Guarded by lock_.
  // (userId, picId) in the order given, newest last.
  std::vector<std::pair<int64_t, int64_t>> likes_;         // Guarded by lock_.
  std::set<std::pair<int64_t, int64_t>> follows_;          // Guarded by lock_; (er, eder).
  std::string fileBase_;                                   // Guarded by lock_.
};

}  // namespace testbed
