#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testing/appserver/BookingListStore.h"
#include "testing/appserver/BookingStore.h"
#include "testing/appserver/FeedStore.h"
#include "testing/appserver/NoteStore.h"
#include "testing/appserver/HostListStore.h"
#include "testing/appserver/SocialStore.h"

namespace testbed {

struct AppServerRequest;
struct AppServerReply;

// The application server's accounts and bookings for the loopback server, loaded from a scenario
// fixture:
//
//   {"accounts": [{"userId": 1001, "mobile": "13800138001", "password": "palvor01",
//                  "nickName": "Lin Wei", "sex": "0", "headPic": "...", "weChatKey": "...",
//                  "qqKey": "...", "twitterKey": "...",
//                  "unread": {"picCommentCount": 1, "paperCount": 0, "messCount": 2}}],
//    "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 12}]}
//
// A booking starts `startsIn` seconds after the store was made, by the platform clock's date
// (the test's manual clock when one is installed), and lasts 1800 seconds. A scenario booking
// is told to its user; an order made through the booking paths to its host too, each with the
// other as the partner.
//
// It answers the sign-in, registration, SMS-code, booking, unread-count and push-registration
// paths: phone login by mobile and password; social sign-in by service key (an unknown key makes a
// new account without a nickname); an SMS code for validType 0 only to a number no account holds
// and for 1 only to an account's number, put in the SMS outbox; a code checks only with the
// number it went to; registration only of a number whose code checked. It keeps the account
// upkeep too: social keys bound and unbound by keyType, a password reset with a code checked for
// that number, a password change that checks the old one, a number change, the record, its
// introduction, nickname and sex, feedback, and the small card's counts, and a head-picture
// upload: the part "myPic" is kept when its bytes are a JPEG, whatever type the part names, and
// the reply's address serves it (AppServer's "/testbed/pictures/"). Replies never carry a
// password. Any thread.
class ScenarioStore {
 public:
  struct Sms {
    std::string mobile;
    std::string code;
  };

  explicit ScenarioStore(const nlohmann::json& scenario);
  // The scenario of a fixture file; throws std::runtime_error when it cannot be read.
  static std::shared_ptr<ScenarioStore> load(const std::filesystem::path& file);
  // testing/fixtures/appserver/scenario.json of the sources.
  static std::filesystem::path defaultScenario();

  // The reply to `request`, or none when the store does not serve its path.
  std::optional<AppServerReply> answer(const AppServerRequest& request);

  std::vector<Sms> smsOutbox() const;
  // The newest code sent to `mobile`.
  std::optional<std::string> lastCode(const std::string& mobile) const;
  // Every account's user id, those made since included.
  std::vector<int64_t> userIds() const;
  // Told of each account made since (a social sign-in of an unknown key, a registration), outside
  // the store's lock, on the server's thread.
  void setAccountAdded(std::function<void(int64_t userId)> accountAdded);
  // The account's record as the store holds it (null for an unknown id), and the feedback texts.
  nlohmann::json record(int64_t userId);
  std::vector<nlohmann::json> feedback();
  // The bytes of a kept picture by the name its address ends in; none for an unknown name.
  std::optional<std::string> picture(const std::string& name) const;
  // The chat's rating ("order/updateOrderScore.do": "orderId", "score") and report
  // ("inform/save.do": "informer", "informeder", "informContent") are recorded as they come, then
  // answered with success, a refusal, or status 500 (no answer the client can use).
  enum class ChatAnswer { kSucceed, kRefuse, kFail };
  void setChatAnswer(ChatAnswer answer);
  std::vector<nlohmann::json> ratings() const;
  std::vector<nlohmann::json> reports() const;
  // The push registrations received: user id -> registration id.
  std::map<int64_t, std::string> pushRegistrations() const;
  // The photos, likes and comments of the scenario's "photos".
  FeedStore& feed() { return *feed_; }
  // The short notes of the bookings and the system notices; "paper/queryPCSCount.do" with
  // "type" 0 adds their unseen counts to the account's.
  NoteStore& notes() { return *notes_; }
  // The booking tab's hosts, the topics and the user's orders (the scenario's "bookings" among
  // them).
  BookingListStore& bookingLists() { return *bookingLists_; }
  // The comment notices, followed and recommended hosts and saved interests.
  SocialStore& social() { return *social_; }
  // The hosts' profiles, slots and orders of the scenario's "hosts"; a new order is a booking
  // here too.
  BookingStore& booking() { return *booking_; }

 private:
  struct Account {
    int64_t userId = 0;
    std::string mobile;
    std::string password;
    nlohmann::json record;  // the user record without its password
    nlohmann::json unread;
  };
  struct Booking {
    nlohmann::json orderId;
    int64_t user = 0;
    int64_t host = 0;
    std::chrono::system_clock::time_point startsAt;
    bool toHostToo = false;  // an order made through the booking paths
  };

  nlohmann::json loginLocked(const AppServerRequest& request);
  nlohmann::json otherSaveLocked(const AppServerRequest& request);
  nlohmann::json codeRequestLocked(const AppServerRequest& request);
  nlohmann::json codeCheckLocked(const AppServerRequest& request);
  nlohmann::json registerLocked(const AppServerRequest& request);
  nlohmann::json bookingLocked(const AppServerRequest& request);
  nlohmann::json orderLocked(const AppServerRequest& request);
  nlohmann::json unreadLocked(const AppServerRequest& request);
  nlohmann::json pushRegistrationLocked(const AppServerRequest& request);
  // The account upkeep paths.
  nlohmann::json bindLocked(const AppServerRequest& request);
  nlohmann::json unbindLocked(const AppServerRequest& request);
  nlohmann::json forgetPasswordLocked(const AppServerRequest& request);
  nlohmann::json updatePasswordLocked(const AppServerRequest& request);
  nlohmann::json updateMobileLocked(const AppServerRequest& request);
  nlohmann::json recordLocked(const AppServerRequest& request);
  nlohmann::json updateIntroductionLocked(const AppServerRequest& request);
  nlohmann::json updateUserLocked(const AppServerRequest& request);
  nlohmann::json feedbackLocked(const AppServerRequest& request);
  std::optional<AppServerReply> chatAnswer(const AppServerRequest& request);
  nlohmann::json likeLocked(const AppServerRequest& request);
  nlohmann::json updatePictureLocked(const AppServerRequest& request);
  Account* requestAccountLocked(const AppServerRequest& request);
  Account* accountLocked(int64_t userId);
  Account* accountByMobileLocked(const std::string& mobile);
  Account& addAccountLocked(nlohmann::json record, std::string password);
  std::unique_ptr<BookingListStore> makeBookingLists(const nlohmann::json& scenario);
  // A cancelled order no longer answers the booking clock's query.
  void forgetBooking(int64_t orderId);

  mutable std::mutex lock_;
  std::vector<Account> accounts_;                     // Guarded by lock_.
  std::vector<Booking> bookings_;                     // Guarded by lock_.
  std::vector<Sms> outbox_;                           // Guarded by lock_.
  std::set<std::string> verifiedMobiles_;             // Guarded by lock_.
  std::map<int64_t, std::string> pushRegistrations_;  // Guarded by lock_.
  std::vector<nlohmann::json> feedback_;              // Guarded by lock_.
  std::map<std::string, std::string> pictures_;       // Guarded by lock_; name -> bytes.
  ChatAnswer chatAnswer_ = ChatAnswer::kSucceed;      // Guarded by lock_.
  std::vector<nlohmann::json> ratings_;               // Guarded by lock_.
  std::vector<nlohmann::json> reports_;               // Guarded by lock_.
  int64_t nextUserId_ = 1;                            // Guarded by lock_.
  std::vector<int64_t> added_;                        // Guarded by lock_; told after the answer.
  std::function<void(int64_t)> accountAdded_;         // Guarded by lock_.
  std::mt19937 random_;                               // Guarded by lock_.
  std::unique_ptr<FeedStore> feed_;                   // Its own lock; never called under lock_.
  std::unique_ptr<SocialStore> social_;               // Its own lock; never called under lock_.
  std::unique_ptr<NoteStore> notes_;                  // Its own lock; never called under lock_.
  std::unique_ptr<BookingListStore> bookingLists_;    // Its own lock; never called under lock_.
  std::unique_ptr<BookingStore> booking_;             // Its own lock; never called under lock_.
  std::unique_ptr<HostListStore> hostLists_;          // Never called under lock_.
};

}  // namespace testbed
