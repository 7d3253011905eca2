/*
 * Answers the paths for comment notices, followed hosts, recommended hosts and saved interests.
 * The photos, likes, comments and public records come from the feed store; this class adds the ids
 * of likes, the seen marks and the saved interests. A request is matched by path, then its handler
 * runs with the lock held. The handlers call the feed store and the user id callback under that
 * lock, so neither may call back into this store, or the thread would block on itself.
 */
#include "testing/appserver/SocialStore.h"

#include <algorithm>
#include <charconv>

#include "testing/appserver/AppServer.h"
#include "testing/appserver/FeedStore.h"

namespace testbed {
namespace {

nlohmann::json refused(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

// The whole text has to be one decimal number that fits 64 bits. Empty text, "12a", " 12" and
// "+12" give none, while "-3" gives -3, so callers check the range themselves.
std::optional<int64_t> integerField(const AppServerRequest& request, std::string_view name) {
  const std::string text = request.field(name);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The page of `listed` the request asks for; none when its page is below 1.
std::optional<nlohmann::json> page(const AppServerRequest& request,
                                   const std::vector<nlohmann::json>& listed) {
  // An absent or malformed page number counts as page 1, whereas a readable one below 1, such as
  // 0, is refused by the caller.
  const int64_t number = integerField(request, "page").value_or(1);
  if (number < 1) return std::nullopt;
  const int64_t size = std::clamp<int64_t>(integerField(request, "pageSize").value_or(10), 1, 1000);
  nlohmann::json rows = nlohmann::json::array();
  // The page index is capped before the multiplication, so the product stays at or below 1,000,000
  // * 1000 and cannot overflow. With 25 entries, page 3 of size 10 starts at 20 and holds 5 rows.
  // A page past the end starts at 25 and gives empty rows, with the total still 25.
  const int64_t first = std::min<int64_t>(static_cast<int64_t>(listed.size()),
                                          std::min<int64_t>(number - 1, 1'000'000) * size);
  for (int64_t i = first; i < static_cast<int64_t>(listed.size()) && i < first + size; ++i) {
    rows.push_back(listed[static_cast<size_t>(i)]);
  }
  return nlohmann::json{
      {"success", true}, {"message", ""}, {"total", listed.size()}, {"rows", std::move(rows)}};
}

// An '@' in the mobile is the sole mark of a host here; a record without a mobile counts as no
// host.
bool isHostRecord(const nlohmann::json& record) {
  return record.value("mobile", "").find('@') != std::string::npos;
}

}  // namespace

SocialStore::SocialStore(const nlohmann::json& scenario, FeedStore& feed, UserIds userIds)
    : feed_(feed), userIds_(std::move(userIds)) {
  // Anything but an array is replaced by an empty one, so the tag lookup can loop over the
  // catalogue without checking it again.
  catalogue_ = scenario.value("interests", nlohmann::json::array());
  if (!catalogue_.is_array()) catalogue_ = nlohmann::json::array();
}

std::optional<nlohmann::json> SocialStore::answer(const AppServerRequest& request) {
  using Handler = nlohmann::json (SocialStore::*)(const AppServerRequest&);
  static const std::map<std::string, Handler, std::less<>> kPaths = {
      {"userPicComment/queryCommMessPage.do", &SocialStore::noticePageLocked},
      {"userPicComment/queryPageByCommenteder.do", &SocialStore::noticePageLocked},
      {"user/queryAttByChinaUser.do", &SocialStore::followedPageLocked},
      {"userInterest/saveUserInterests.do", &SocialStore::saveInterestsLocked},
      {"user/recomLaoMeiPage.do", &SocialStore::recommendedPageLocked},
  };
  // The table never changes after it is built, so the lookup needs no lock, and a path not served
  // here returns without waiting for one.
  auto found = kPaths.find(request.path);
  if (found == kPaths.end()) return std::nullopt;
  std::lock_guard<std::mutex> hold(lock_);
  return (this->*found->second)(request);
}

// Builds the list anew from the feed on each call: photo by photo, likes before comments, each
// group in the reverse of the feed's order. The user's own likes and comments are left out. It
// also gives ids to new likes, so it changes state and needs the lock.
std::vector<nlohmann::json> SocialStore::noticesLocked(int64_t userId) {
  std::vector<nlohmann::json> listed;
  const nlohmann::json owner = feed_.publicRecord(userId);
  for (const nlohmann::json& photo : feed_.photosOf(userId)) {
    const int64_t picId = photo.value("picId", int64_t{0});
    // Fills the fields both kinds share. A like keeps the photo's creation time, as the feed lists
    // likers by id alone; a comment overwrites the text, parent and time afterwards. Seen marks
    // are keyed by kind and id together, because like ids are counted here and may equal a
    // comment's id.
    auto notice = [&](int64_t kind, int64_t id, int64_t actor) {
      const nlohmann::json user = feed_.publicRecord(actor);
      return nlohmann::json{{"commentId", id},
                            {"commentContent", ""},
                            {"commenterId", actor},
                            {"pcId", picId},
                            {"fatherCommentId", 0},
                            {"createTime", photo.value("createTime", "")},
                            {"commenterName", user.value("nickName", "")},
                            {"commenterNickName", user.value("nickName", "")},
                            {"commentedNickName", owner.value("nickName", "")},
                            {"picUrl", photo.value("picUrl", "")},
                            {"type", kind},
                            {"seenFlg", seen_.count({kind, id}) ? 1 : 0},
                            {"user", user}};
    };
    std::vector<int64_t> likers = feed_.likers(picId);
    for (auto liker = likers.rbegin(); liker != likers.rend(); ++liker) {
      if (*liker == userId) continue;
      // A known pair of photo and liker keeps its id, and the counter moves on only for a new
      // pair. Without stable ids, a seen mark would not match the same like when the list is
      // rebuilt.
      auto [entry, added] = likeIds_.try_emplace({picId, *liker}, nextLikeId_);
      if (added) ++nextLikeId_;
      listed.push_back(notice(kLike, entry->second, *liker));
    }
    std::vector<FeedStore::Comment> comments = feed_.comments(picId);
    for (auto comment = comments.rbegin(); comment != comments.rend(); ++comment) {
      if (comment->commenterId == userId) continue;
      nlohmann::json row = notice(kComment, comment->commentId, comment->commenterId);
      row["commentContent"] = comment->commentContent;
      row["fatherCommentId"] = comment->fatherCommentId;
      row["createTime"] = comment->createTime;
      listed.push_back(std::move(row));
    }
  }
  return listed;
}

nlohmann::json SocialStore::noticePageLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integerField(request, "userId");
  if (!userId || feed_.publicRecord(*userId).empty()) return refused("请先登录");
  return page(request, noticesLocked(*userId)).value_or(refused("页码有误"));
}

std::vector<nlohmann::json> SocialStore::notices(int64_t userId) {
  std::lock_guard<std::mutex> hold(lock_);
  return noticesLocked(userId);
}

// Any type other than a like is taken as a comment. The mark is set only when the notice is in
// this user's current list, so an id belonging to someone else's notice returns false. Marking a
// notice twice returns true both times.
bool SocialStore::markNoticeSeen(int64_t userId, int64_t type, int64_t messId) {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t kind = type == kLike ? kLike : kComment;
  for (const nlohmann::json& notice : noticesLocked(userId)) {
    if (notice.value("type", int64_t{0}) == kind &&
        notice.value("commentId", int64_t{0}) == messId) {
      seen_.insert({kind, messId});
      return true;
    }
  }
  return false;
}

nlohmann::json SocialStore::followedPageLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integerField(request, "userId");
  if (!userId || feed_.publicRecord(*userId).empty()) return refused("请先登录");
  std::vector<nlohmann::json> listed;
  for (int64_t host : feed_.followed(*userId)) {
    nlohmann::json user = feed_.publicRecord(host);
    if (user.empty()) continue;
    // An "orderFlg" already in the record is kept; 1 is just the default. The interest ids are
    // then replaced by the full tags from the catalogue.
    if (!user.contains("orderFlg")) user["orderFlg"] = 1;
    user["interests"] = tagsLocked(user.value("interests", nlohmann::json()));
    listed.push_back(std::move(user));
  }
  return page(request, listed).value_or(refused("页码有误"));
}

// The tags follow the order of the ids, not that of the catalogue. An id the catalogue lacks is
// dropped, and one given twice yields its tag twice.
nlohmann::json SocialStore::tagsLocked(const nlohmann::json& ids) const {
  nlohmann::json tags = nlohmann::json::array();
  if (!ids.is_array()) return tags;
  for (const nlohmann::json& id : ids) {
    for (const nlohmann::json& tag : catalogue_) {
      if (tag.is_object() && tag.value("interestId", nlohmann::json()) == id) tags.push_back(tag);
    }
  }
  return tags;
}

nlohmann::json SocialStore::saveInterestsLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integerField(request, "userId");
  if (!userId || feed_.publicRecord(*userId).empty()) return refused("请先登录");
  const std::string text = request.field("interestids");
  std::vector<int64_t> ids;
  size_t start = 0;
  // The comparison includes the end of the text, so an empty text or a trailing comma leads to one
  // more round with an empty piece, which is refused. For "3,7" the pieces start at 0 and 2; start
  // then becomes 4, past the size 3, and the loop ends.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    int64_t id = 0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + comma, id);
    if (comma == start || error != std::errc() || end != text.data() + comma || id <= 0) {
      return refused("请选择标签");
    }
    ids.push_back(id);
    start = comma + 1;
  }
  // Reached only when every piece was a positive number, so a refused request leaves the earlier
  // choice as it was. A new list replaces the old one and is not merged with it.
  saved_[*userId] = std::move(ids);
  return {{"success", true}, {"message", "保存成功"}, {"rows", nullptr}};
}

// Takes the lock itself, so it must not be called from a handler. The result is a copy, empty when
// the user has saved nothing.
std::vector<int64_t> SocialStore::interestsOf(int64_t userId) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = saved_.find(userId);
  return found == saved_.end() ? std::vector<int64_t>() : found->second;
}

// Lists the hosts among all the ids the callback gives, without the asking user. The callback runs
// for each request, so the list is not fixed when the store is made.
nlohmann::json SocialStore::recommendedPageLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integerField(request, "userId");
  if (!userId || feed_.publicRecord(*userId).empty()) return refused("请先登录");
  std::vector<nlohmann::json> listed;
  for (int64_t id : userIds_()) {
    nlohmann::json user = feed_.publicRecord(id);
    if (id == *userId || !isHostRecord(user)) continue;
    auto saved = saved_.find(id);
    // Interests saved through this store take precedence; the ids in the record are used when the
    // host has saved none.
    user["interests"] =
        tagsLocked(saved != saved_.end() ? nlohmann::json(saved->second)
                                         : user.value("interests", nlohmann::json()));
    listed.push_back(std::move(user));
  }
  return page(request, listed).value_or(refused("页码有误"));
}

}  // namespace testbed
