// The feed store's paths about one photo: the photo itself, its likes and reactions, its
// comment threads, its deletion and its voice caption.
#include <algorithm>
#include <charconv>

#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/FeedStore.h"

namespace testbed {
namespace {

// The highest reaction kind, counting from 1. reactLocked accepts kinds up to it and
// photoByIdLocked emits one "emojiCount" field for each, so the two stay in step through this
// constant.
constexpr int64_t kReactionKinds = 5;
// What no other user may read of an account.
const char* const kPrivateKeys[] = {"passWord",  "password", "chatKey",
                                    "weChatKey", "qqKey",    "twitterKey"};

// Returns none for a missing, malformed or overflowing field instead of a fallback, so a handler
// can tell "no id sent" from an id of 0. The text must be a number to its last character: "7x"
// gives none.
std::optional<int64_t> number(const AppServerRequest& request, std::string_view name) {
  const std::string text = request.field(name);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Handlers with nothing to return pass nullptr, which becomes a JSON null under "rows", the same
// shape refused() produces.
nlohmann::json succeeded(nlohmann::json rows) {
  return {{"success", true}, {"message", ""}, {"rows", std::move(rows)}};
}

nlohmann::json refused(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

std::string now() {
  // commentPageLocked cuts the month, day and time out of this text by position, so a change of
  // pattern has to be matched there.
  return platform::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(platform::Date::now());
}

}  // namespace

void FeedStore::setVoiceFile(int64_t picId, VoiceFile file) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces an earlier voice for the same id. The photo need not exist yet; deletePhotoLocked
  // removes the entry along with the photo.
  voiceFiles_[picId] = std::move(file);
}

std::optional<FeedStore::VoiceFile> FeedStore::voiceFile(int64_t picId) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = voiceFiles_.find(picId);
  if (found == voiceFiles_.end()) return std::nullopt;
  // A copy is returned, so the caller can go on using the bytes after the lock is released, even
  // if the photo is deleted meanwhile.
  return found->second;
}

std::vector<int64_t> FeedStore::likers(int64_t picId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Photo& photo : photos_) {
    if (photo.picId == picId) return photo.likers;
  }
  // An unknown photo looks the same as one without likes here; hasPhoto tells them apart.
  return {};
}

std::map<int64_t, int64_t> FeedStore::reactions(int64_t picId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Photo& photo : photos_) {
    if (photo.picId == picId) return photo.reactions;
  }
  return {};
}

std::vector<FeedStore::Comment> FeedStore::comments(int64_t picId) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Comment> found;
  // comments_ grows at the end with rising ids, and deletions keep the order of the rest, so the
  // result is by commentId without sorting.
  for (const Comment& comment : comments_) {
    if (comment.pcId == picId) found.push_back(comment);
  }
  return found;
}

bool FeedStore::hasPhoto(int64_t picId) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(photos_.begin(), photos_.end(),
                     [&](const Photo& photo) { return photo.picId == picId; });
}

// Combines what can be counted now with the user's earlier activity from the scenario. With two
// stored likes by the user and a "dzCount" of 10 in the activity, the reply says 12. Deleting a
// photo lowers the counted part, since its likes and comments go with it.
nlohmann::json FeedStore::userCounts(int64_t userId) const {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t given = 0;
  int64_t received = 0;
  for (const Photo& photo : photos_) {
    // A user's like on their own photo adds to both sums: once as given, once as received.
    given += std::count(photo.likers.begin(), photo.likers.end(), userId);
    if (photo.userId == userId) received += static_cast<int64_t>(photo.likers.size());
  }
  const auto written = std::count_if(comments_.begin(), comments_.end(),
                                     [&](const Comment& c) { return c.commenterId == userId; });
  int64_t before[3] = {0, 0, 0};
  if (auto found = activity_.find(userId); found != activity_.end()) {
    const char* keys[3] = {"dzCount", "bdzCount", "commentCount"};
    for (int i = 0; i < 3; ++i) {
      // value() returns a temporary, which the const reference keeps alive through the next line.
      // A count that is not an integer is ignored and leaves 0.
      const nlohmann::json& count = found->second.value(keys[i], nlohmann::json(0));
      if (count.is_number_integer()) before[i] = count.get<int64_t>();
    }
  }
  return {{"dzCount", given + before[0]},
          {"bdzCount", received + before[1]},
          {"commentCount", written + before[2]}};
}

// The caller must hold lock_, and the pointer is good just until photos_ gains or loses an
// element. Null means there is no such photo.
FeedStore::Photo* FeedStore::photoLocked(int64_t picId) {
  for (Photo& photo : photos_) {
    if (photo.picId == picId) return &photo;
  }
  return nullptr;
}

// Strips the private keys from its own copy of the record. A missing account gives an empty
// object, which the writing handlers test with empty() to refuse unknown users. It takes no lock,
// so both the handlers that hold lock_ and publicRecord, which does not, can call it.
nlohmann::json FeedStore::publicUser(int64_t userId) const {
  nlohmann::json user = userRecord_ ? userRecord_(userId) : nlohmann::json();
  if (!user.is_object()) return nlohmann::json::object();
  for (const char* key : kPrivateKeys) user.erase(key);
  return user;
}

std::optional<nlohmann::json> FeedStore::photoAnswerLocked(const AppServerRequest& request) {
  using Handler = nlohmann::json (FeedStore::*)(const AppServerRequest&);
  // The table is built once and maps each path to a member function, so a new request needs an
  // entry here and a handler of the same signature. Handlers run under the lock that answer()
  // took.
  static const std::map<std::string, Handler, std::less<>> kPaths = {
      {"userPic/queryById.do", &FeedStore::photoByIdLocked},
      {"userPicComment/queryPageByPicId.do", &FeedStore::commentPageLocked},
      {"userPicComment/save.do", &FeedStore::saveCommentLocked},
      {"userPicComment/deleteByCommentId.do", &FeedStore::deleteCommentLocked},
      {"userPic/deletePic.do", &FeedStore::deletePhotoLocked},
      {"userPicLike/save.do", &FeedStore::likeLocked},
      {"userPicLike/update.do", &FeedStore::reactLocked},
      {"userPic/savePic1.do", &FeedStore::savePicLocked},
  };
  auto found = kPaths.find(request.path);
  // None tells answer() that the path is not the feed's, which differs from a refusal by a
  // handler.
  if (found == kPaths.end()) return std::nullopt;
  return (this->*found->second)(request);
}

nlohmann::json FeedStore::photoByIdLocked(const AppServerRequest& request) {
  const std::optional<int64_t> picId = number(request, "picId");
  Photo* photo = picId ? photoLocked(*picId) : nullptr;
  if (!photo) return refused("照片不存在");
  // A request without "nowUserId" is answered as viewer 0, who is reported as not having liked the
  // photo whatever the list holds.
  const int64_t viewer = number(request, "nowUserId").value_or(0);
  // The generic row comes first because the assignments below replace its placeholder "isLike" and
  // "commentCount".
  nlohmann::json row = rowLocked(*photo);
  row["likeCount"] = photo->likers.size();
  row["isLike"] =
      std::count(photo->likers.begin(), photo->likers.end(), viewer) > 0 && viewer != 0 ? 1 : 0;
  row["commentCount"] = std::count_if(comments_.begin(), comments_.end(),
                                      [&](const Comment& c) { return c.pcId == photo->picId; });
  auto own = photo->reactions.find(viewer);
  row["emojiState"] = own == photo->reactions.end() ? 0 : own->second;
  // With reactions {7: 2, 9: 2, 12: 5} this writes 2 to "emojiCount2", 1 to "emojiCount5" and 0 to
  // the other three, so each field is present even when nobody chose that kind.
  for (int64_t kind = 1; kind <= kReactionKinds; ++kind) {
    row["emojiCount" + std::to_string(kind)] =
        std::count_if(photo->reactions.begin(), photo->reactions.end(),
                      [&](const auto& entry) { return entry.second == kind; });
  }
  row["user"] = publicUser(photo->userId);
  return succeeded(std::move(row));
}

nlohmann::json FeedStore::commentItemLocked(const Comment& comment) const {
  // Names are looked up when the reply is built, not stored with the comment. An account without a
  // record gives an empty nickname instead of failing.
  const nlohmann::json writer = publicUser(comment.commenterId);
  const nlohmann::json answered = publicUser(comment.commentederId);
  return {{"commentId", comment.commentId},
          {"commentContent", comment.commentContent},
          {"commenterId", comment.commenterId},
          {"commentederId", comment.commentederId},
          {"pcId", comment.pcId},
          {"fatherCommentId", comment.fatherCommentId},
          {"createTime", comment.createTime},
          {"commenterNickName", writer.value("nickName", "")},
          {"commentedNickName", answered.value("nickName", "")},
          {"user", writer}};
}

nlohmann::json FeedStore::commentPageLocked(const AppServerRequest& request) {
  const std::optional<int64_t> picId = number(request, "picId");
  if (!picId || !photoLocked(*picId)) return refused("照片不存在");
  const int64_t page = std::clamp<int64_t>(number(request, "page").value_or(1), 1, 1'000'000);
  const int64_t pageSize = std::clamp<int64_t>(number(request, "pageSize").value_or(10), 1, 1000);
  std::vector<const Comment*> threads;
  // Walking backwards over rising ids gives the newest first. Comments directly on the photo are
  // the ones paged; their answers travel inside them and do not count towards pageSize or "total".
  for (auto it = comments_.rbegin(); it != comments_.rend(); ++it) {
    if (it->pcId == *picId && it->fatherCommentId == 0) threads.push_back(&*it);
  }
  nlohmann::json rows = nlohmann::json::array();
  const size_t first = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(threads.size()), (page - 1) * pageSize));
  for (size_t i = first; i < threads.size() && i < first + static_cast<size_t>(pageSize); ++i) {
    nlohmann::json item = commentItemLocked(*threads[i]);
    nlohmann::json replies = nlohmann::json::array();
    // Selecting by threadId rather than fatherCommentId flattens answers to answers into one list,
    // oldest first. The second condition leaves out the opening comment, whose threadId is its own
    // id.
    for (const Comment& reply : comments_) {
      if (reply.threadId == threads[i]->commentId && reply.commentId != reply.threadId) {
        nlohmann::json replyItem = commentItemLocked(reply);
        replyItem["commentCount"] = 0;
        replies.push_back(std::move(replyItem));
      }
    }
    item["commentCount"] = replies.size();
    // Shown as month, day and time.
    const std::string& created = threads[i]->createTime;
    // "2016-05-01 08:00:00" becomes "05-01 08:00". The length test keeps substr from cutting a
    // shorter text in the wrong place or throwing; such a text is shown whole.
    item["dateTime"] = created.size() >= 16 ? created.substr(5, 11) : created;
    item["tuserPicComments"] = std::move(replies);
    rows.push_back(std::move(item));
  }
  return {{"success", true}, {"message", ""}, {"total", threads.size()}, {"rows", std::move(rows)}};
}

nlohmann::json FeedStore::saveCommentLocked(const AppServerRequest& request) {
  const std::optional<int64_t> picId = number(request, "pcId");
  const std::optional<int64_t> writer = number(request, "commenterId");
  const std::optional<int64_t> answered = number(request, "commentederId");
  const int64_t father = number(request, "fatherCommentId").value_or(0);
  const std::string content = request.field("commentContent");
  if (!picId || !photoLocked(*picId)) return refused("照片不存在");
  // The writer must have an account, while the user being answered just needs a number that
  // parses.
  if (!writer || publicUser(*writer).empty() || !answered || content.empty()) {
    return refused("评论失败");
  }
  Comment comment;
  // The id is used up even if the father check below refuses the comment. That leaves a gap, but
  // ids need to rise, not to be consecutive.
  comment.commentId = nextCommentId_++;
  comment.pcId = *picId;
  comment.commenterId = *writer;
  comment.commentederId = *answered;
  comment.fatherCommentId = father;
  comment.threadId = comment.commentId;
  if (father != 0) {
    auto target = std::find_if(comments_.begin(), comments_.end(),
                               [&](const Comment& c) { return c.commentId == father; });
    if (target == comments_.end() || target->pcId != *picId) return refused("评论已删除");
    // Takes over the thread of the comment being answered, however deep. If comment 10 opens a
    // thread, answer 11 to it gets thread 10, and answer 12 to 11 has father 11 but thread 10 as
    // well. The father must exist on the same photo, or the thread would mix two photos.
    comment.threadId = target->threadId;
  }
  comment.commentContent = content;
  comment.createTime = now();
  // Appending is enough to keep comments_ sorted, because the new id is higher than the earlier
  // ones.
  comments_.push_back(comment);
  return succeeded({{"commentContent", comment.commentContent},
                    {"commentId", comment.commentId},
                    {"commentederId", comment.commentederId},
                    {"commenterId", comment.commenterId},
                    {"fatherCommentId", comment.fatherCommentId},
                    {"createTime", comment.createTime},
                    {"pcId", comment.pcId}});
}

nlohmann::json FeedStore::deleteCommentLocked(const AppServerRequest& request) {
  const std::optional<int64_t> commentId = number(request, "commentId");
  auto target = std::find_if(comments_.begin(), comments_.end(), [&](const Comment& c) {
    // Without a usable commentId nothing matches, so the request ends in the refusal below.
    return commentId && c.commentId == *commentId;
  });
  if (target == comments_.end()) return refused("评论不存在");
  const bool thread = target->commentId == target->threadId;
  // The id is copied out first because erase_if shifts elements while it runs, after which
  // `target` no longer points at the same comment.
  const int64_t id = target->commentId;
  std::erase_if(comments_, [&](const Comment& c) {
    // Deleting the opening comment 10 removes each comment with thread 10. Deleting answer 11
    // removes that one alone; answer 12 to it stays listed, since it is found by its thread and
    // not by its father.
    return c.commentId == id || (thread && c.threadId == id);
  });
  // Both deletions reply with the number 1 and no "rows", unlike the envelope of succeeded().
  return {{"success", 1}, {"message", ""}};
}

nlohmann::json FeedStore::deletePhotoLocked(const AppServerRequest& request) {
  const std::optional<int64_t> picId = number(request, "picId");
  if (!picId || !photoLocked(*picId)) return refused("照片不存在");
  // Likes and reactions are part of the Photo and vanish with it. Comments, voice and posted
  // picture are kept elsewhere under the picId and are erased one by one, or a later photo given
  // the same id would inherit them. nextPicId_ is not lowered, so automatic numbering does not
  // reuse the id.
  std::erase_if(photos_, [&](const Photo& photo) { return photo.picId == *picId; });
  std::erase_if(comments_, [&](const Comment& c) { return c.pcId == *picId; });
  voiceFiles_.erase(*picId);
  postedPictures_.erase(*picId);
  return {{"success", 1}, {"message", ""}};
}

nlohmann::json FeedStore::likeLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = number(request, "userId");
  const std::optional<int64_t> picId = number(request, "pcId");
  Photo* photo = picId ? photoLocked(*picId) : nullptr;
  if (!photo) return refused("照片不存在");
  // An empty public record means an unknown account, so likes come from existing users.
  if (!userId || publicUser(*userId).empty()) return refused("请先登录");
  auto liked = std::find(photo->likers.begin(), photo->likers.end(), *userId);
  if (liked != photo->likers.end()) {
    photo->likers.erase(liked);
    // Withdrawing the like drops the reaction as well; erasing a user who had none does nothing. A
    // new like goes to the end, which keeps likers in the order they came.
    photo->reactions.erase(*userId);
  } else {
    photo->likers.push_back(*userId);
  }
  return succeeded(nullptr);
}

nlohmann::json FeedStore::reactLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = number(request, "userId");
  const std::optional<int64_t> picId = number(request, "pcId");
  const std::optional<int64_t> kind = number(request, "likeState");
  Photo* photo = picId ? photoLocked(*picId) : nullptr;
  if (!photo) return refused("照片不存在");
  if (!userId || publicUser(*userId).empty()) return refused("请先登录");
  if (!kind || *kind < 1 || *kind > kReactionKinds) return refused("参数错误");
  // The map holds one reaction per user, so choosing kind 4 after kind 2 replaces it and moves the
  // count from one kind to the other. The list of likers is left as it is.
  photo->reactions[*userId] = *kind;
  return succeeded(nullptr);
}

}  // namespace testbed
