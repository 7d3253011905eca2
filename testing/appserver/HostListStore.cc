/*
 * Answers the host ranking, host search and interest tag lists, with paging. Accounts and follow
 * relations come from two callbacks, read anew on each request, while the tags are copied from the
 * scenario once. A request is routed by path, its paging is checked, and the hosts are filtered or
 * sorted on their raw records. Only then does hostRow turn each record into its public form,
 * because that step removes fields the filters and scores need.
 */
#include "testing/appserver/HostListStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

constexpr int64_t kMaxPageSize = 100;
// hostRow erases these from a record before it goes into a reply.
const char* const kPrivateKeys[] = {"passWord",  "password", "chatKey",
                                    "weChatKey", "qqKey",    "twitterKey"};

std::optional<int64_t> wholeNumber(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "12a", " 12" and "" give none, as does a value beyond
  // 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

nlohmann::json refused(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

struct Paging {
  int64_t first = 0;  // index of the page's first row
  int64_t size = 0;
};

// "page" and "pageSize" of `request`; none when either is not a whole number.
std::optional<Paging> paging(const AppServerRequest& request) {
  const auto page = wholeNumber(request.field("page"));
  const auto size = wholeNumber(request.field("pageSize"));
  if (!page || !size) return std::nullopt;
  // A pageSize of 0 becomes 1 and 500 becomes 100, so a page has room for at least one row.
  const int64_t clamped = std::clamp<int64_t>(*size, 1, kMaxPageSize);
  constexpr int64_t kMaxPage = int64_t{1} << 40;  // keeps the first index far from overflow
  // Pages count from 1: page 3 of size 24 starts at index 48.
  return Paging{(std::clamp<int64_t>(*page, 1, kMaxPage) - 1) * clamped, clamped};
}

nlohmann::json pageOf(const std::vector<nlohmann::json>& listed, const Paging& paging) {
  nlohmann::json rows = nlohmann::json::array();
  // A first index beyond the list ends the loop at once, giving an empty page with the full total.
  for (int64_t i = paging.first;
       i < static_cast<int64_t>(listed.size()) && i < paging.first + paging.size; ++i) {
    rows.push_back(listed[i]);
  }
  return {{"success", true}, {"message", ""}, {"rows", std::move(rows)}, {"total", listed.size()}};
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, so bytes above 127 must go through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int64_t idOf(const nlohmann::json& record) {
  const auto id = record.find("userId");
  // A missing or non-integer id reads as 0 instead of throwing.
  return id != record.end() && id->is_number_integer() ? id->get<int64_t>() : 0;
}

double numberOf(const nlohmann::json& record, const char* key) {
  const auto value = record.find(key);
  return value != record.end() && value->is_number() ? value->get<double>() : 0;
}

bool hasInterest(const nlohmann::json& record, int64_t interestId) {
  const auto interests = record.find("interestIds");
  if (interests == record.end() || !interests->is_array()) return false;
  return std::find(interests->begin(), interests->end(), interestId) != interests->end();
}

}  // namespace

HostListStore::HostListStore(const nlohmann::json& scenario, Accounts accounts, Follows follows)
    : accounts_(std::move(accounts)), follows_(std::move(follows)) {
  for (const nlohmann::json& tag : scenario.value("interests", nlohmann::json::array())) {
    // hostRow calls value() on each tag, which throws on anything but an object, so other entries
    // are dropped here.
    if (tag.is_object()) interests_.push_back(tag);
  }
}

std::optional<nlohmann::json> HostListStore::answer(const AppServerRequest& request) const {
  if (request.path == "user/queryAllSortPage.do") return rankingPage(request, "score");
  if (request.path == "user/queryWeekSortPage.do") return rankingPage(request, "weekScore");
  if (request.path == "user/searchPage.do") return searchPage(request);
  if (request.path == "interests/queryPage.do") return interestPage(request);
  // None means the path is not handled here, unlike a refusal, which is a reply.
  return std::nullopt;
}

std::vector<nlohmann::json> HostListStore::hosts() const {
  std::vector<nlohmann::json> listed;
  for (nlohmann::json& record : accounts_ ? accounts_() : std::vector<nlohmann::json>()) {
    const auto mobile = record.find("mobile");
    // An account counts as a host when its mobile is a mail address; phone accounts are left out.
    if (mobile != record.end() && mobile->is_string() &&
        mobile->get<std::string>().find('@') != std::string::npos) {
      listed.push_back(std::move(record));
    }
  }
  return listed;
}

nlohmann::json HostListStore::hostRow(nlohmann::json record, int64_t viewer) const {
  const int64_t host = idOf(record);
  for (const char* key : kPrivateKeys) record.erase(key);
  nlohmann::json tags = nlohmann::json::array();
  for (const nlohmann::json& tag : interests_) {
    // Full tag objects replace the bare ids, so this has to run before interestIds is erased. Ids
    // without a known tag disappear.
    if (hasInterest(record, tag.value("interestId", int64_t{0}))) tags.push_back(tag);
  }
  record["interests"] = std::move(tags);
  record.erase("interestIds");
  // Viewer 0 or an empty follow callback gives 0.
  record["isAttention"] = viewer != 0 && follows_ && follows_(viewer, host) ? 1 : 0;
  if (!record.contains("orderFlg")) record["orderFlg"] = 0;
  record.erase("weekScore");
  return record;
}

nlohmann::json HostListStore::rankingPage(const AppServerRequest& request,
                                          const char* scoreKey) const {
  const auto pages = paging(request);
  if (!pages) return refused("参数错误");
  std::vector<nlohmann::json> listed = hosts();
  std::stable_sort(listed.begin(), listed.end(), [&](const auto& a, const auto& b) {
    const double left = numberOf(a, scoreKey);
    const double right = numberOf(b, scoreKey);
    // Higher scores come first and equal ones go by smaller id, so paging stays steady between
    // requests. Hosts without a score sort as 0.
    return left != right ? left > right : idOf(a) < idOf(b);
  });
  const int64_t viewer = wholeNumber(request.field("userId")).value_or(0);
  for (nlohmann::json& record : listed) {
    // The score is read before hostRow, which erases weekScore. Both rankings then report their
    // value under "score".
    nlohmann::json score = record.value(scoreKey, nlohmann::json(0));
    record = hostRow(std::move(record), viewer);
    record["score"] = std::move(score);
  }
  return pageOf(listed, *pages);
}

nlohmann::json HostListStore::searchPage(const AppServerRequest& request) const {
  const auto pages = paging(request);
  if (!pages) return refused("参数错误");
  std::optional<int64_t> interestId;
  // An absent tag field means no filter, but one that is present and not a number is refused.
  if (request.hasField("interestsId")) {
    interestId = wholeNumber(request.field("interestsId"));
    if (!interestId) return refused("兴趣标签不存在");
  }
  const std::string part = lower(request.field("nickName"));
  const int64_t viewer = wholeNumber(request.field("userId")).value_or(0);
  std::vector<nlohmann::json> listed;
  for (nlohmann::json& record : hosts()) {
    const auto nickName = record.find("nickName");
    const std::string name = lower(
        nickName != record.end() && nickName->is_string() ? nickName->get<std::string>() : "");
    // An empty search text is found in every name, so it filters nothing out.
    if (name.find(part) == std::string::npos) continue;
    // The filter needs interestIds, which hostRow removes, so it must come first.
    if (interestId && !hasInterest(record, *interestId)) continue;
    listed.push_back(hostRow(std::move(record), viewer));
  }
  nlohmann::json reply = pageOf(listed, *pages);
  // Replaces the boolean from pageOf with the number 1; the rankings keep the boolean.
  reply["success"] = 1;
  return reply;
}

nlohmann::json HostListStore::interestPage(const AppServerRequest& request) const {
  const auto pages = paging(request);
  if (!pages) return refused("参数错误");
  nlohmann::json reply = pageOf(interests_, *pages);
  reply["success"] = 1;
  return reply;
}

}  // namespace testbed
