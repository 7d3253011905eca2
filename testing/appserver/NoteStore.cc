/*
 * Answers the "paper/" requests about notes between the two sides of an order and the "mess/"
 * requests about notices to one user, all in memory. Saving a note or adding a notice stores a row
 * and also queues a push for its receiver, which waits until takePushes collects it. One mutex
 * guards the notes, notices, pushes and id counters. The two callbacks, for an order's sides and a
 * user's record, are called only while that mutex is free, so they may take locks of their own.
 */
#include "testing/appserver/NoteStore.h"

#include <algorithm>
#include <charconv>

#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

// Used when "pageSize" is absent or not a number. A numeric size below 1 is refused instead.
constexpr int64_t kDefaultPageSize = 10;

nlohmann::json succeeded(nlohmann::json rows) {
  return {{"success", true}, {"message", ""}, {"rows", std::move(rows)}};
}

nlohmann::json refused(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

// The whole text must be a number: "12" and "-3" pass, while "", "1.5", " 12", "+12" and a value
// too large for 64 bits give none.
std::optional<int64_t> integer(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The order id as the replies carry it: a number when the field is one, else the text.
nlohmann::json orderIdOf(const std::string& text) {
  if (auto number = integer(text)) return *number;
  return text;
}

// The number 12 and the text "12" give the same key, so a scenario and a request may write an
// order id either way. A string is taken as it is because dump() would add quotes.
std::string keyOf(const nlohmann::json& orderId) {
  return orderId.is_string() ? orderId.get<std::string>() : orderId.dump();
}

std::string now() {
  return platform::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(platform::Date::now());
}

// Page `page` (from 1) of `count` items of `pageSize`: the index range, empty past the end.
std::pair<size_t, size_t> pageRange(size_t count, int64_t page, int64_t pageSize) {
  // For 12 items in pages of 10, page 2 gives 10 to 12 and page 3 gives 12 to 12, which is empty.
  // Page and size must be at least 1, as answer() checks, since a negative product would turn into
  // a huge size_t.
  const size_t begin = std::min(count, static_cast<size_t>((page - 1) * pageSize));
  return {begin, std::min(count, begin + static_cast<size_t>(pageSize))};
}

}  // namespace

NoteStore::NoteStore(OrderSides orderSides, UserRecord userRecord)
    : orderSides_(std::move(orderSides)), userRecord_(std::move(userRecord)) {}

void NoteStore::load(const nlohmann::json& scenario) {
  for (const nlohmann::json& note : scenario.value("notes", nlohmann::json::array())) {
    if (!note.is_object()) continue;
    const nlohmann::json orderId = note.value("orderId", nlohmann::json());
    // addNote drops a note whose order is unknown or whose sender is on neither side of it, so
    // such a scenario entry is passed over without an error.
    addNote(orderId, note.value("sender", int64_t{0}), note.value("paperContent", ""));
    if (const std::optional<Order> order = orderSides_(orderId)) {
      const int64_t sender = note.value("sender", int64_t{0});
      // Saving queued a push, but the scenario's notes are history and should not arrive as news.
      // This empties the receiver's whole queue, so pushes queued before load() would be lost as
      // well.
      takePushes(sender == order->user ? order->host : order->user);
    }
  }
}

// Gives none for a path that is not handled here, and also when "mess/seenMesss.do" matches no
// notice. Bad input gets a refusal with a message.
std::optional<nlohmann::json> NoteStore::answer(const AppServerRequest& request) {
  const std::string& path = request.path;
  const auto page = integer(request.field("page"));
  const int64_t pageSize = integer(request.field("pageSize")).value_or(kDefaultPageSize);
  const bool paged = path == "paper/queryPage.do" || path == "mess/queryPage.do" ||
                     path == "paper/queryPageChinaPaperItems.do";
  // Checked once for the three paged paths, which then read *page without asking again. The other
  // paths ignore both fields.
  if (paged && (!page || *page < 1 || pageSize < 1)) return refused("页码错误");

  if (path == "paper/save.do") {
    const nlohmann::json orderId = orderIdOf(request.field("orderId"));
    const auto sender = integer(request.field("sender"));
    const auto revicer = integer(request.field("revicer"));
    const std::string content = request.field("paperContent");
    if (!sender || !revicer || content.empty()) return refused("参数错误");
    // Looked up before the lock is taken, because the callback must not run under it.
    const std::optional<Order> order = orderSides_(orderId);
    if (!order) return refused("订单不存在");
    std::lock_guard<std::mutex> hold(lock_);
    return saveLocked(orderId, *order, *sender, *revicer, content);
  }
  if (path == "paper/queryPaperByOrderId.do") {
    const nlohmann::json orderId = orderIdOf(request.field("orderId"));
    if (!orderSides_(orderId)) return refused("订单不存在");
    std::lock_guard<std::mutex> hold(lock_);
    auto found = notes_.find(keyOf(orderId));
    const size_t total = found == notes_.end() ? 0 : found->second.size();
    // The reply holds the latest note and the count: after three notes "rows" is the third and
    // "total" is 3. An order without notes gives null and 0, not a refusal.
    nlohmann::json reply = succeeded(total ? found->second.back().row : nlohmann::json());
    reply["total"] = total;
    return reply;
  }
  if (path == "paper/queryPage.do") {
    const nlohmann::json orderId = orderIdOf(request.field("orderId"));
    if (!orderSides_(orderId)) return refused("订单不存在");
    std::lock_guard<std::mutex> hold(lock_);
    nlohmann::json rows = nlohmann::json::array();
    if (auto found = notes_.find(keyOf(orderId)); found != notes_.end()) {
      // Notes are appended as they are saved, so page 1 holds the oldest.
      auto [begin, end] = pageRange(found->second.size(), *page, pageSize);
      for (size_t i = begin; i < end; ++i) rows.push_back(found->second[i].row);
    }
    return succeeded(std::move(rows));
  }
  if (path == "paper/queryPageChinaPaperItems.do") {
    const auto userId = integer(request.field("userId"));
    if (!userId) return refused("用户不存在");
    return conversations(*userId, *page, pageSize);
  }
  if (path == "mess/queryPage.do") {
    const auto userId = integer(request.field("userId"));
    if (!userId) return refused("用户不存在");
    std::lock_guard<std::mutex> hold(lock_);
    // The pointers lead into notices_, so they hold only while the lock is kept and nothing is
    // added. Walking backwards puts the newest notice first.
    std::vector<const Notice*> mine;
    for (auto it = notices_.rbegin(); it != notices_.rend(); ++it) {
      if (it->userId == *userId) mine.push_back(&*it);
    }
    nlohmann::json rows = nlohmann::json::array();
    auto [begin, end] = pageRange(mine.size(), *page, pageSize);
    for (size_t i = begin; i < end; ++i) {
      nlohmann::json row = mine[i]->row;
      // The seen state is kept beside the row and written into a copy here, so the stored row has
      // no second flag to keep in step.
      row["seenType"] = mine[i]->seen ? 1 : 0;
      rows.push_back(std::move(row));
    }
    return succeeded(std::move(rows));
  }
  if (path == "mess/seenAllMess.do") {
    // This path names the user "uId", unlike the other "mess/" paths.
    const auto userId = integer(request.field("uId"));
    if (!userId) return refused("用户不存在");
    std::lock_guard<std::mutex> hold(lock_);
    for (Notice& notice : notices_) {
      if (notice.userId == *userId) notice.seen = true;
    }
    return succeeded(nullptr);
  }
  if (path == "mess/seenMesss.do") {
    const auto userId = integer(request.field("userId"));
    const auto type = integer(request.field("type"));
    const std::string messId = request.field("messId");
    std::lock_guard<std::mutex> hold(lock_);
    // For this type "messId" carries an order id, and all the order's notes received by the user
    // become seen, while those the user sent stay as they are. An order without notes still
    // succeeds. A missing type equals neither constant, so it falls through to none.
    if (type == kNotesSeenType) {
      if (!userId) return refused("用户不存在");
      auto found = notes_.find(keyOf(orderIdOf(messId)));
      if (found != notes_.end()) {
        for (Note& note : found->second) {
          if (note.revicer == *userId) note.seen = true;
        }
      }
      return succeeded(nullptr);
    }
    for (Notice& notice : notices_) {
      // Here "messId" is the notice's own id. The user is optional, but when given it must be the
      // notice's receiver. Ids are not reused, so the first match is the only one.
      if (type == kNoticeType && keyOf(notice.row["messId"]) == messId &&
          (!userId || notice.userId == *userId)) {
        notice.seen = true;
        return succeeded(nullptr);
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The caller must hold lock_, as this takes an id and changes both the notes and the pushes.
nlohmann::json NoteStore::saveLocked(const nlohmann::json& orderId, const Order& order,
                                     int64_t sender, int64_t revicer, const std::string& content) {
  // Sender and receiver must be the two sides of the order, in either direction. The check comes
  // before the id is taken, so a refused note uses none up.
  const bool sides = (sender == order.user && revicer == order.host) ||
                     (sender == order.host && revicer == order.user);
  if (!sides) return refused("不是这个订单的用户");
  const int64_t paperId = nextPaperId_++;
  Note note;
  note.revicer = revicer;
  note.row = {{"paperId", paperId}, {"sender", sender},   {"paperContent", content},
              {"revicer", revicer}, {"orderId", orderId}, {"createTime", now()}};
  notes_[keyOf(orderId)].push_back(note);
  // Only the receiver gets a push. It repeats the note without its "createTime".
  pushes_[revicer].push_back({{"messType", kNotePush},
                              {"paperId", paperId},
                              {"sender", sender},
                              {"paperContent", content},
                              {"revicer", revicer},
                              {"orderId", orderId}});
  return succeeded(nullptr);
}

nlohmann::json NoteStore::conversations(int64_t userId, int64_t page, int64_t pageSize) {
  // One conversation per order, copied out under the lock so that the rest can work without it.
  struct Row {
    nlohmann::json orderId;
    int64_t other = 0;
    bool unseen = false;
    nlohmann::json lastPaper;
  };
  std::vector<Row> rows;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [key, notes] : notes_) {
      if (notes.empty()) continue;
      // A note names both sides of its order, so the last one is enough to tell whether the user
      // takes part and who the other side is.
      const nlohmann::json& last = notes.back().row;
      const int64_t sender = last.value("sender", int64_t{0});
      const int64_t revicer = last.value("revicer", int64_t{0});
      if (sender != userId && revicer != userId) continue;
      Row row{last["orderId"], sender == userId ? revicer : sender, false, last};
      // Only notes sent to this user count, so a user's own unread notes do not mark the
      // conversation unseen.
      for (const Note& note : notes)
        row.unseen = row.unseen || (note.revicer == userId && !note.seen);
      rows.push_back(std::move(row));
    }
  }
  // The latest conversation comes first. Note ids rise with each save, so they also order notes
  // whose "createTime" falls in the same second.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.lastPaper.value("paperId", int64_t{0}) > b.lastPaper.value("paperId", int64_t{0});
  });
  nlohmann::json answer = nlohmann::json::array();
  auto [begin, end] = pageRange(rows.size(), page, pageSize);
  for (size_t i = begin; i < end; ++i) {
    // Records are fetched just for the rows of this page, with the lock already released. A user
    // without a record shows an empty name and picture.
    const nlohmann::json record = userRecord_(rows[i].other);
    const auto text = [&record](const char* key) {
      return record.is_object() ? record.value(key, nlohmann::json("")) : nlohmann::json("");
    };
    answer.push_back({{"orderId", rows[i].orderId},
                      {"userId", userId},
                      {"chatUserId", rows[i].other},
                      {"nickName", text("nickName")},
                      {"headPic", text("headPic")},
                      {"orderFlg", 0},
                      {"seenFlg", rows[i].unseen ? 0 : 1},
                      {"lastPaper", rows[i].lastPaper}});
  }
  return succeeded(std::move(answer));
}

std::optional<int64_t> NoteStore::addNote(const nlohmann::json& orderId, int64_t sender,
                                          const std::string& content) {
  // The receiver is whichever side did not send. With the sender checked here, saveLocked cannot
  // refuse the pair.
  const std::optional<Order> order = orderSides_(orderId);
  if (!order || (sender != order->user && sender != order->host)) return std::nullopt;
  const int64_t revicer = sender == order->user ? order->host : order->user;
  std::lock_guard<std::mutex> hold(lock_);
  // Read under the same lock that saveLocked runs in, so no other note can take this id in
  // between.
  const int64_t paperId = nextPaperId_;
  saveLocked(orderId, *order, sender, revicer, content);
  return paperId;
}

int64_t NoteStore::addNotice(int64_t userId, const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t messId = nextMessId_++;
  Notice notice;
  notice.userId = userId;
  notice.row = {{"messId", messId},    {"title", title},   {"messType", kNoticeType},
                {"createTime", now()}, {"messDesc", text}, {"uId", userId}};
  notices_.push_back(std::move(notice));
  // The push carries only the id and title; the text is read through "mess/queryPage.do".
  pushes_[userId].push_back({{"messType", kNoticePush}, {"messId", messId}, {"title", title}});
  return messId;
}

// The payload joins the same queue as the note and notice pushes and is taken in order with them,
// unchecked.
void NoteStore::queuePush(int64_t userId, nlohmann::json payload) {
  std::lock_guard<std::mutex> hold(lock_);
  pushes_[userId].push_back(std::move(payload));
}

std::vector<nlohmann::json> NoteStore::takePushes(int64_t userId) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<nlohmann::json> taken;
  // The swap leaves the user's queue empty, so each push is handed out once, in the order queued.
  // A user with nothing waiting gets an empty list.
  taken.swap(pushes_[userId]);
  return taken;
}

int64_t NoteStore::unseenNotes(int64_t userId) const {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t count = 0;
  for (const auto& [key, notes] : notes_) {
    // The condition adds 1 or 0. Notes the user sent never count, whoever has read them.
    for (const Note& note : notes) count += note.revicer == userId && !note.seen;
  }
  return count;
}

int64_t NoteStore::unseenNotices(int64_t userId) const {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t count = 0;
  for (const Notice& notice : notices_) count += notice.userId == userId && !notice.seen;
  return count;
}

}  // namespace testbed
