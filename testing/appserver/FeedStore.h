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
// user's liked photos ("userPic/queryLikePage.do", newest photo first), the photos of the
// hosts a user follows ("userPic/queryRingPage.do", each with the poster's record as "user",
// "isLike" and "likeCount") and the follow toggle ("attention/attentionUser.do"). A user record
// in a reply never carries a password or a social-account key. A photo posted through
// "userPic/savePic1.do" serves the picture it was posted with. Any thread.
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
  // Whether `attentioner` follows `attentioneder` now (tests).
  bool follows(int64_t attentioner, int64_t attentioneder) const;
  // One photo's likes, reactions and comment threads. A like is a toggle per user; taking it
  // back takes back the user's reaction (kinds 1-5) too. Comments on the photo have
  // "fatherCommentId" 0; every answer below one (to it or to one of its replies) joins its
  // thread. Comment pages list the photo's comments newest first, each with its thread in
  // order; deleting a comment deletes its thread. Counts in replies are counted from the data.
  struct Comment {
    int64_t commentId = 0;
    int64_t pcId = 0;
    int64_t commenterId = 0;
    int64_t commentederId = 0;
    int64_t fatherCommentId = 0;
    int64_t threadId = 0;  // the comment on the photo it belongs to (itself for one)
    std::string commentContent;
    std::string createTime;
  };
  // A voice caption served by GET "/palvor/voice/<picId>": its bytes and the name its
  // Content-Disposition suggests.
  struct VoiceFile {
    std::string bytes;
    std::string suggestedName;
  };
  void setVoiceFile(int64_t picId, VoiceFile file);
  std::optional<VoiceFile> voiceFile(int64_t picId) const;
  // The stored state, for tests.
  std::vector<int64_t> likers(int64_t picId) const;
  std::map<int64_t, int64_t> reactions(int64_t picId) const;  // user id -> kind
  std::vector<Comment> comments(int64_t picId) const;         // by commentId
  bool hasPhoto(int64_t picId) const;
  // "dzCount" (photos liked), "bdzCount" (likes the user's photos received), "commentCount"
  // (comments written) of `userId`: counted from the data, plus what the scenario's "activity"
  // ([{"userId", "dzCount", "bdzCount", "commentCount"}]) says the user did before.
  nlohmann::json userCounts(int64_t userId) const;
  // For the other stores: a user's photos as grid rows, newest first; the users `attentioner`
  // follows, by id; a user's record as another user may see it (empty when there is none).
  std::vector<nlohmann::json> photosOf(int64_t userId) const;
  std::vector<int64_t> followed(int64_t attentioner) const;
  nlohmann::json publicRecord(int64_t userId) const { return publicUser(userId); }

 private:
  struct Photo {
    int64_t picId = 0;
    int64_t userId = 0;
    nlohmann::json record;  // picUrl, picDesc, voiceUrl, voiceLen, createTime
    std::vector<int64_t> likers;           // in order
    std::map<int64_t, int64_t> reactions;  // user id -> kind
    bool likedBy(int64_t userId) const;
  };

  std::optional<nlohmann::json> photoAnswerLocked(const AppServerRequest& request);
  nlohmann::json photoByIdLocked(const AppServerRequest& request);
  nlohmann::json commentPageLocked(const AppServerRequest& request);
  nlohmann::json saveCommentLocked(const AppServerRequest& request);
  nlohmann::json deleteCommentLocked(const AppServerRequest& request);
  nlohmann::json deletePhotoLocked(const AppServerRequest& request);
  nlohmann::json likeLocked(const AppServerRequest& request);
  nlohmann::json reactLocked(const AppServerRequest& request);
  // A posted photo joins its poster's group; its picture and voice are served by GET.
  nlohmann::json savePicLocked(const AppServerRequest& request);
  int64_t addPhotoLocked(nlohmann::json photo);
  nlohmann::json commentItemLocked(const Comment& comment) const;
  // A user's record as another user may see it: no password, no account keys.
  nlohmann::json publicUser(int64_t userId) const;
  Photo* photoLocked(int64_t picId);

  nlohmann::json gridLocked(const AppServerRequest& request, bool hosts);
  nlohmann::json likedPageLocked(const AppServerRequest& request);
  nlohmann::json ringPageLocked(const AppServerRequest& request);
  nlohmann::json followLocked(const AppServerRequest& request);
  // The page "page" of "pageSize" (clamped) of `listed`, as reply rows made by `row`.
  nlohmann::json pageLocked(const AppServerRequest& request,
                            const std::vector<const Photo*>& listed,
                            const std::function<nlohmann::json(const Photo&)>& row) const;
  nlohmann::json rowLocked(const Photo& photo) const;
  bool isHost(int64_t userId) const;

  UserRecord userRecord_;
  mutable std::mutex lock_;
  std::vector<Photo> photos_;  // Guarded by lock_; by descending picId.
  int64_t nextPicId_ = 1;      // Guarded by lock_.
  std::set<std::pair<int64_t, int64_t>> follows_;  // Guarded by lock_; (er, eder).
  std::string fileBase_;                           // Guarded by lock_.

  std::vector<Comment> comments_;               // Guarded by lock_; by commentId.
  int64_t nextCommentId_ = 1;                   // Guarded by lock_.
  std::map<int64_t, VoiceFile> voiceFiles_;     // Guarded by lock_.
  std::map<int64_t, std::string> postedPictures_;  // Guarded by lock_; picId -> the bytes.
  std::map<int64_t, nlohmann::json> activity_;     // Set at construction; user id -> counts.
};

}  // namespace testbed
