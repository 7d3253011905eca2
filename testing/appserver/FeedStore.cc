#include "testing/appserver/FeedStore.h"

#include <algorithm>
#include <charconv>

#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

int64_t integerField(const AppServerRequest& request, std::string_view name, int64_t fallback) {
  const std::string text = request.field(name);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

}  // namespace

FeedStore::FeedStore(const nlohmann::json& scenario, UserRecord userRecord)
    : userRecord_(std::move(userRecord)) {
  for (const nlohmann::json& photo : scenario.value("photos", nlohmann::json::array())) {
    addPhoto(photo);
  }
}

int64_t FeedStore::addPhoto(nlohmann::json photo) {
  std::lock_guard<std::mutex> hold(lock_);
  Photo added;
  added.picId = photo.value("picId", int64_t{0});
  if (added.picId <= 0) added.picId = nextPicId_;
  nextPicId_ = std::max(nextPicId_, added.picId + 1);
  added.userId = photo.value("userId", int64_t{0});
  photo.erase("picId");
  photo.erase("userId");
  added.record = std::move(photo);
  auto at = std::find_if(photos_.begin(), photos_.end(),
                         [&](const Photo& other) { return other.picId < added.picId; });
  const int64_t picId = added.picId;
  photos_.insert(at, std::move(added));
  return picId;
}

bool FeedStore::isHost(int64_t userId) const {
  const nlohmann::json user = userRecord_ ? userRecord_(userId) : nlohmann::json();
  if (!user.is_object()) return false;
  const auto mobile = user.find("mobile");
  return mobile != user.end() && mobile->is_string() &&
         mobile->get<std::string>().find('@') != std::string::npos;
}

std::optional<nlohmann::json> FeedStore::answer(const AppServerRequest& request) {
  std::lock_guard<std::mutex> hold(lock_);
  if (request.path == "userPic/queryPage.do") return gridLocked(request, /*hosts=*/true);
  if (request.path == "userPic/queryPageCN.do") return gridLocked(request, /*hosts=*/false);
  if (auto reply = photoAnswerLocked(request)) return reply;
  return std::nullopt;
}

nlohmann::json FeedStore::rowLocked(const Photo& photo) const {
  nlohmann::json row = {{"voiceUrl", ""}, {"voiceLen", 0}, {"picDesc", ""}};
  row.update(photo.record);
  row["picId"] = photo.picId;
  row["userId"] = photo.userId;
  row["likeCount"] = 0;
  row["isLike"] = 0;
  row["commentCount"] = 0;
  return row;
}

// "userId" 0: every photo of the group; another id: that user's photos (a host page).
nlohmann::json FeedStore::gridLocked(const AppServerRequest& request, bool hosts) {
  const int64_t userId = integerField(request, "userId", 0);
  const int64_t page = std::clamp<int64_t>(integerField(request, "page", 1), 1, 1'000'000);
  const int64_t pageSize = std::clamp<int64_t>(integerField(request, "pageSize", 24), 1, 1000);
  std::vector<const Photo*> listed;
  for (const Photo& photo : photos_) {
    if (userId != 0 ? photo.userId == userId : isHost(photo.userId) == hosts) {
      listed.push_back(&photo);
    }
  }
  nlohmann::json rows = nlohmann::json::array();
  const size_t first = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(listed.size()), (page - 1) * pageSize));
  for (size_t i = first; i < listed.size() && i < first + static_cast<size_t>(pageSize); ++i) {
    rows.push_back(rowLocked(*listed[i]));
  }
  return {{"success", true}, {"message", ""}, {"total", listed.size()}, {"rows", std::move(rows)}};
}

}  // namespace testbed
