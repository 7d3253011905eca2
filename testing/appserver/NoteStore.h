#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

struct AppServerRequest;

// The short notes and system notices of the scenario store. Notes belong to a booking order and
// pass between its user and its host, one side writing at a time as the application enforces:
//
//   "paper/save.do"                      "sender", "paperContent", "revicer", "orderId": a note
//                                        from either side of the order to the other; it queues
//                                        the push {"messType": 3, "paperId", "sender",
//                                        "paperContent", "revicer", "orderId"} for the other side
//   "paper/queryPaperByOrderId.do"       "orderId": "total" and the newest note as "rows"
//   "paper/queryPage.do"                 "orderId", "page", "pageSize" (10): oldest first; a
//                                        page below 1 is refused, one past the end is empty
//   "paper/queryPageChinaPaperItems.do"  "userId", "page", "pageSize": one row per order of the
//                                        account with notes, newest note first, with the other
//                                        side's "chatUserId", "nickName", "headPic", "seenFlg"
//                                        (0 while a note to the account is unseen), "lastPaper"
//   "mess/queryPage.do"                  "userId", "page", "pageSize": the account's system
//                                        notices, newest first
//   "mess/seenAllMess.do"                "uId": every system notice of the account seen
//   "mess/seenMesss.do"                  "userId", "type", "messId": type 2 marks the notes of
//                                        order "messId" to the account seen; a system notice's
//                                        type with its id marks that notice (other notices are
//                                        left to the other stores)
//
// The pushes wait in a queue per receiving user until a test or a program's script collects
// them (AppServer's kPushRoute). Any thread.
class NoteStore {
 public:
  struct Order {
    int64_t user = 0;
    int64_t host = 0;
  };
  // The two sides of a booking order, or none for an unknown order.
  using OrderSides = std::function<std::optional<Order>(const nlohmann::json& orderId)>;
  // The user record of an account (without its password), or null when there is none.
  using UserRecord = std::function<nlohmann::json(int64_t userId)>;

  static constexpr int64_t kNotePush = 3;
  static constexpr int64_t kNoticePush = 0;
  static constexpr int64_t kNotesSeenType = 2;
  static constexpr int64_t kNoticeType = 0;  // the "messType" of a system notice

  NoteStore(OrderSides orderSides, UserRecord userRecord);

  // Adds the scenario's "notes" ([{"orderId", "sender", "paperContent"}], oldest first), their
  // pushes not queued.
  void load(const nlohmann::json& scenario);

  // The reply envelope of `request`, or none when the path (or notice) is not this store's.
  std::optional<nlohmann::json> answer(const AppServerRequest& request);

  // A note as "paper/save.do" makes it (tests); its push is queued. Returns the paperId, or
  // none when `sender` is not a side of the order.
  std::optional<int64_t> addNote(const nlohmann::json& orderId, int64_t sender,
                                 const std::string& content);
  // A system notice to `userId` (tests); queues its {"messType": 0} push and returns the
  // notice's id.
  int64_t addNotice(int64_t userId, const std::string& title, const std::string& text);
  // A push of any payload for `userId` (tests: stray pushes).
  void queuePush(int64_t userId, nlohmann::json payload);
  // The pushes waiting for `userId`, oldest first; the queue empties.
  std::vector<nlohmann::json> takePushes(int64_t userId);

  // Unseen notes addressed to, and unseen system notices of, `userId`.
  int64_t unseenNotes(int64_t userId) const;
  int64_t unseenNotices(int64_t userId) const;

 private:
  struct Note {
    nlohmann::json row;  // paperId, sender, paperContent, revicer, createTime, orderId
    int64_t revicer = 0;
    bool seen = false;
  };
  struct Notice {
    nlohmann::json row;  // messId, title, messType, createTime, messDesc, uId, seenType
    int64_t userId = 0;
    bool seen = false;
  };

  nlohmann::json saveLocked(const nlohmann::json& orderId, const Order& order, int64_t sender,
                            int64_t revicer, const std::string& content);
  nlohmann::json conversations(int64_t userId, int64_t page, int64_t pageSize);

  OrderSides orderSides_;
  UserRecord userRecord_;
  mutable std::mutex lock_;
  std::map<std::string, std::vector<Note>> notes_;         // Guarded by lock_; by orderId.
  std::vector<Notice> notices_;                            // Guarded by lock_.
  std::map<int64_t, std::vector<nlohmann::json>> pushes_;  // Guarded by lock_.
  int64_t nextPaperId_ = 1;                                // Guarded by lock_.
  int64_t nextMessId_ = 1;                                 // Guarded by lock_.
};

}  // namespace testbed
