/*
 * Plays the application's server for tests, holding accounts, bookings, sent codes and uploads in
 * memory, seeded from one scenario JSON. answer() offers a request to the feed, social, chat,
 * note, host list and booking stores in a fixed order, and what they all decline goes to a table
 * of handlers run under lock_. Those stores reach accounts and bookings through callbacks that
 * take lock_ themselves. The lock is not recursive, so they must be called without it held.
 * Methods ending in Locked expect the caller to hold lock_ or, as in the constructor, to be the
 * sole user of the store.
 */
#include "testing/appserver/ScenarioStore.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"
#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

// The chat of a booking stays open for 30 minutes after its start.
constexpr int64_t kChatSeconds = 1800;
constexpr int kCodeDigits = 6;
// The two accepted values of "validType": the first asks for a code to a number that no account
// has yet, the second for a code to a number that an account already has.
constexpr int64_t kNewNumber = 0;
constexpr int64_t kAccountNumber = 1;
// The order is part of the protocol, since a request's keyType is used as the index. Handlers
// check that it lies in 0 to 2 before they index.
const char* const kServiceKeys[] = {"twitterKey", "weChatKey", "qqKey"};  // by keyType
// The counts that make up "sumCount". Both unreadLocked and answer() sum over this list, so a key
// added here enters both totals.
const char* const kUnreadKeys[] = {"picCommentCount", "paperCount", "messCount"};

nlohmann::json succeeded(nlohmann::json rows, const std::string& message = "") {
  return {{"success", true}, {"message", message}, {"rows", std::move(rows)}};
}

nlohmann::json refused(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

// Accepts only text that is a number from end to end: "12a", " 5", "+5" and an empty field give
// none, as does a value too large for 64 bits. "-5" is accepted, so callers check ranges
// themselves.
std::optional<int64_t> integer(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::chrono::system_clock::time_point today() { return platform::Clock::current().date(); }

// Negative once the moment has passed. Fractions are cut towards zero, so half a second ago still
// counts as 0.
int64_t secondsUntil(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when - today()).count();
}

}  // namespace

// The order of construction matters. Accounts and bookings come first because the callbacks read
// them, the social store needs the feed store, and the booking lists come last because they copy
// bookings_ and call into booking_.
ScenarioStore::ScenarioStore(const nlohmann::json& scenario) : random_(std::random_device{}()) {
  // Read once, so that all bookings are offset from the same moment: "startsIn" 100 means 100
  // seconds after this.
  const auto start = today();
  for (const nlohmann::json& account : scenario.value("accounts", nlohmann::json::array())) {
    nlohmann::json record = account;
    // The record is sent to clients as it stands, so the password and the unread counts are taken
    // out and kept beside it in the Account.
    record.erase("password");
    record.erase("unread");
    Account& added = addAccountLocked(std::move(record), account.value("password", ""));
    // Must follow the call above, which sets the counts to an empty object.
    added.unread = account.value("unread", nlohmann::json::object());
  }
  // Accounts of the scenario are not announced: added_ is what answer() hands to the account
  // callback, and it should hold only accounts made by requests.
  added_.clear();
  for (const nlohmann::json& booking : scenario.value("bookings", nlohmann::json::array())) {
    bookings_.push_back({booking.value("orderId", nlohmann::json()),
                         booking.value("user", int64_t{0}), booking.value("host", int64_t{0}),
                         start + std::chrono::seconds(booking.value("startsIn", int64_t{0}))});
  }
  // The callback returns a copy made while lock_ is held, so the feed store never keeps a pointer
  // into the accounts. An unknown user gives null.
  feed_ = std::make_unique<FeedStore>(scenario, [this](int64_t userId) {
    std::lock_guard<std::mutex> hold(lock_);
    Account* account = accountLocked(userId);
    return account ? account->record : nlohmann::json();
  });
  social_ = std::make_unique<SocialStore>(scenario, *feed_, [this] { return userIds(); });
  notes_ = std::make_unique<NoteStore>(
      [this](const nlohmann::json& orderId) -> std::optional<NoteStore::Order> {
        std::lock_guard<std::mutex> hold(lock_);
        for (const Booking& booking : bookings_) {
          // This compares JSON values, so the number 5001 does not match the string "5001".
          if (booking.orderId == orderId) return NoteStore::Order{booking.user, booking.host};
        }
        return std::nullopt;
      },
      [this](int64_t userId) {
        std::lock_guard<std::mutex> hold(lock_);
        Account* account = accountLocked(userId);
        return account ? account->record : nlohmann::json();
      });
  // By now the bookings are loaded and the callbacks set, so an order named by a note can be
  // looked up.
  notes_->load(scenario);
  hostLists_ = std::make_unique<HostListStore>(
      scenario,
      [this] {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<nlohmann::json> records;
        for (const Account& account : accounts_) records.push_back(account.record);
        return records;
      },
      [this](int64_t er, int64_t eder) { return feed_->follows(er, eder); });
  BookingStore::Hooks hooks;
  hooks.userRecord = [this](int64_t userId) {
    std::lock_guard<std::mutex> hold(lock_);
    Account* account = accountLocked(userId);
    return account ? account->record : nlohmann::json();
  };
  hooks.follows = [this](int64_t er, int64_t eder) { return feed_->follows(er, eder); };
  // An order made at the booking store is copied into bookings_, where the note, chat and
  // countdown lookups find it. The final true marks it as one to tell the host about too, which
  // bookingLocked checks.
  hooks.orderMade = [this](const BookingStore::Order& order, auto platformStart) {
    std::lock_guard<std::mutex> hold(lock_);
    bookings_.push_back({order.orderId, order.user, order.host, platformStart, true});
  };
  hooks.orderCancelled = [this](int64_t orderId) { forgetBooking(orderId); };
  // Moving every start back has the same effect as moving the clock forward: a booking 100 seconds
  // away is 40 seconds away after an advance of 60.
  hooks.clockMoved = [this](std::chrono::seconds advance) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Booking& booking : bookings_) booking.startsAt -= advance;
  };
  booking_ = std::make_unique<BookingStore>(scenario, std::move(hooks));
  bookingLists_ = makeBookingLists(scenario);
}

// Connects the booking lists to this store and to booking_, then gives them the scenario's own
// bookings. The hooks run later and take lock_ where they read accounts, so the lists must be
// called without it.
std::unique_ptr<BookingListStore> ScenarioStore::makeBookingLists(const nlohmann::json& scenario) {
  // Takes the record by value, so erasing the sign-in keys changes the copy and not the account.
  auto publicRecord = [](nlohmann::json record) {
    for (const char* key : kServiceKeys) record.erase(key);
    return record;
  };
  BookingListStore::Hooks hooks;
  hooks.hostRecords = [this, publicRecord] {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<nlohmann::json> hosts;
    for (const Account& account : accounts_) {
      // A host is told from a user only by the form of the login name: one with an '@' is a host,
      // a plain phone number is not.
      if (account.mobile.find('@') != std::string::npos)
        hosts.push_back(publicRecord(account.record));
    }
    return hosts;
  };
  hooks.userRecord = [this, publicRecord](int64_t userId) {
    std::lock_guard<std::mutex> hold(lock_);
    Account* account = accountLocked(userId);
    return account ? publicRecord(account->record) : nlohmann::json();
  };
  hooks.followers = [this](int64_t host) {
    int64_t count = 0;
    // userIds() returns a copy and releases lock_ before the feed store is asked, so no lock of
    // this store is held during follows().
    for (int64_t userId : userIds()) count += feed_->follows(userId, host) ? 1 : 0;
    return count;
  };
  // The orders booked at the store (the scenario's "bookings" are the lists' own).
  hooks.now = [this] { return booking_->now(); };
  // Built anew on each call, so cancellations and theme changes at the booking store show up
  // without any copying back.
  hooks.orders = [this] {
    std::vector<BookingListStore::Order> orders;
    for (const BookingStore::Order& booked : booking_->orders()) {
      orders.push_back({booked.orderId, booked.user, booked.host, booked.startsAt, booked.themeId,
                        booked.cancelled, booking_->orderRow(booked)});
    }
    return orders;
  };
  hooks.setOrderTheme = [this](int64_t orderId, const nlohmann::json& themeId,
                               const nlohmann::json& theme) {
    return booking_->setOrderTheme(orderId, themeId, theme);
  };
  hooks.cancelOrder = [this](int64_t orderId) { return booking_->cancelOrder(orderId); };
  // Cancelling one of the lists' own orders must also drop it from bookings_, or it would still be
  // offered as the next booking.
  hooks.ownOrderCancelled = [this](int64_t orderId) { forgetBooking(orderId); };
  auto lists = std::make_unique<BookingListStore>(scenario, std::move(hooks));
  // Reads bookings_ without lock_, which is fine only because the constructor calls this before
  // other threads can have the store.
  for (const Booking& booking : bookings_) {
    BookingListStore::Order order;
    // The id is a number for lookups, while the row below keeps the scenario's JSON value as it
    // was written.
    order.orderId = platform::JSON::integerValue(booking.orderId);
    order.user = booking.user;
    order.host = booking.host;
    order.startsAt = booking.startsAt;
    order.row = {{"orderId", booking.orderId},
                 {"startTime", BookingListStore::dateText(booking.startsAt)},
                 {"userId", booking.user},
                 {"orderederId", booking.host}};
    lists->addOrder(std::move(order));
  }
  return lists;
}

// Takes lock_ itself, so it must not be called from a Locked method. An id that matches no booking
// changes nothing.
void ScenarioStore::forgetBooking(int64_t orderId) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(bookings_, [&](const Booking& booking) {
    return platform::JSON::integerValue(booking.orderId) == orderId;
  });
}

std::shared_ptr<ScenarioStore> ScenarioStore::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto scenario = platform::JSON::parse(text);
  // The iterators read the buffer directly and leave the stream's state alone, so the first test
  // catches a file that did not open. Text that does not parse, or whose top level is not an
  // object, is reported with the same exception.
  if (!in || !scenario || !scenario->is_object()) {
    throw std::runtime_error("unreadable scenario " + file.string());
  }
  return std::make_shared<ScenarioStore>(*scenario);
}

std::filesystem::path ScenarioStore::defaultScenario() {
  return AppServer::defaultFixtures() / "scenario.json";
}

// A record whose userId is missing or 0 gets the next free id, which is written back into the
// record. Given ids push the counter on: after account 2002 the next id is at least 2003. The id
// is also noted in added_ for answer() to announce. The reference is meant for use at once, under
// the same lock.
ScenarioStore::Account& ScenarioStore::addAccountLocked(nlohmann::json record,
                                                        std::string password) {
  Account account;
  account.userId = record.value("userId", int64_t{0});
  if (account.userId == 0) {
    account.userId = nextUserId_;
    record["userId"] = account.userId;
  }
  nextUserId_ = std::max(nextUserId_, account.userId + 1);
  account.mobile = record.value("mobile", "");
  account.password = std::move(password);
  account.record = std::move(record);
  account.unread = nlohmann::json::object();
  added_.push_back(account.userId);
  accounts_.push_back(std::move(account));
  return accounts_.back();
}

// The first store that answers wins, and none is returned when nobody knows the path. lock_ is
// taken only for short stretches here, because the other stores call back into this one.
std::optional<AppServerReply> ScenarioStore::answer(const AppServerRequest& request) {
  using Handler = nlohmann::json (ScenarioStore::*)(const AppServerRequest&);
  static const std::map<std::string, Handler> kPaths = {
      {"user/loginforChina.do", &ScenarioStore::loginLocked},
      {"user/otherSave.do", &ScenarioStore::otherSaveLocked},
      {"valid/queryByMobileCode.do", &ScenarioStore::codeRequestLocked},
      {"valid/checkValidCode.do", &ScenarioStore::codeCheckLocked},
      {"user/regist.do", &ScenarioStore::registerLocked},
      {"order/queryFistByChinaUser.do", &ScenarioStore::bookingLocked},
      {"order/querdingOrder.do", &ScenarioStore::orderLocked},
      {"order/noEndOrder.do", &ScenarioStore::orderLocked},
      {"paper/queryPCSCount.do", &ScenarioStore::unreadLocked},
      {"appRegist/save.do", &ScenarioStore::pushRegistrationLocked},
      {"user/otherBind.do", &ScenarioStore::bindLocked},
      {"user/unOtherBind.do", &ScenarioStore::unbindLocked},
      {"user/forgetPassWord.do", &ScenarioStore::forgetPasswordLocked},
      {"user/updatePassWord.do", &ScenarioStore::updatePasswordLocked},
      {"user/updateMobile.do", &ScenarioStore::updateMobileLocked},
      {"user/queryByIdInfo.do", &ScenarioStore::recordLocked},
      {"user/updateIntroduction.do", &ScenarioStore::updateIntroductionLocked},
      {"user/updateUser.do", &ScenarioStore::updateUserLocked},
      {"feedBack/saveFeedBack.do", &ScenarioStore::feedbackLocked},
      {"userLike/queryLike.do", &ScenarioStore::likeLocked},
      {"user/updateUserPic.do", &ScenarioStore::updatePictureLocked},
  };
  if (auto feedReply = feed_->answer(request)) return AppServerReply::json(*feedReply);
  if (auto socialReply = social_->answer(request)) return AppServerReply::json(*socialReply);
  if (auto chatReply = chatAnswer(request)) return chatReply;
  if (request.path == "mess/seenMesss.do") {
    // A comment notice's tap names the notice by its type and id; type 2 also names a booking's
    // notes, which the note store marks.
    const auto userId = integer(request.field("userId"));
    const auto type = integer(request.field("type"));
    const auto messId = integer(request.field("messId"));
    // Anything that fails these tests, including a type 2 id that the social store does not know,
    // falls through to the note store below.
    if (userId && type && messId && (*type == 1 || *type == 2) &&
        social_->markNoticeSeen(*userId, *type, *messId)) {
      return AppServerReply::json(succeeded(nullptr));
    }
  }
  if (auto noteReply = notes_->answer(request)) {
    // The account's own system-notice count goes with its notices.
    if (request.path == "mess/seenAllMess.do" && (*noteReply)["success"] == true) {
      // The note store has marked its notices by now and its call is over, so lock_ can be taken
      // to clear the scenario's own count. Without this the badge would keep the scenario's
      // number. A bad uId becomes 0, which addAccountLocked treats as no id.
      std::lock_guard<std::mutex> hold(lock_);
      Account* account = accountLocked(integer(request.field("uId")).value_or(0));
      if (account) account->unread["messCount"] = 0;
    }
    return AppServerReply::json(*noteReply);
  }
  if (auto listReply = hostLists_->answer(request)) return AppServerReply::json(*listReply);
  if (auto bookingReply = booking_->answer(request)) return AppServerReply::json(*bookingReply);
  if (auto listReply = bookingLists_->answer(request)) return AppServerReply::json(*listReply);
  auto found = kPaths.find(request.path);
  if (found == kPaths.end()) return std::nullopt;
  nlohmann::json reply;
  std::vector<int64_t> added;
  std::function<void(int64_t)> accountAdded;
  {
    // The handler, the list of new accounts and the callback are all taken under one lock. The
    // swap leaves added_ empty, so each account is announced once.
    std::lock_guard<std::mutex> hold(lock_);
    reply = (this->*found->second)(request);
    added.swap(added_);
    accountAdded = accountAdded_;
  }
  // Called after the lock is released, so the callback may use this store's public methods without
  // a deadlock.
  if (accountAdded) {
    for (int64_t userId : added) accountAdded(userId);
  }
  // likeLocked fills in zero counts because it runs under lock_. The real ones come from the feed
  // store, which may ask this store for records, so they are merged here over the zeros.
  if (request.path == "userLike/queryLike.do" && reply["success"] == true) {
    const int64_t userId = reply["rows"].value("userId", int64_t{0});
    reply["rows"].update(feed_->userCounts(userId));
  }
  // The handler knows only the scenario's numbers. Unseen notes and notices are added here and the
  // sum is worked out again: a base of 1, 0 and 2 with one unseen note and one unseen notice gives
  // 1, 1 and 3, so 5.
  if (request.path == "paper/queryPCSCount.do" && request.field("type") == "0" &&
      reply["success"] == true) {
    nlohmann::json& rows = reply["rows"];
    const int64_t userId = integer(request.field("userId")).value_or(0);
    rows["paperCount"] = rows.value("paperCount", int64_t{0}) + notes_->unseenNotes(userId);
    rows["messCount"] = rows.value("messCount", int64_t{0}) + notes_->unseenNotices(userId);
    int64_t sum = 0;
    for (const char* key : kUnreadKeys) sum += rows.value(key, int64_t{0});
    rows["sumCount"] = sum;
  }
  return AppServerReply::json(reply);
}

// Replaces any earlier callback. Accounts that already exist are not reported to the new one, and
// an empty function turns reporting off.
void ScenarioStore::setAccountAdded(std::function<void(int64_t userId)> accountAdded) {
  std::lock_guard<std::mutex> hold(lock_);
  accountAdded_ = std::move(accountAdded);
}

// The pointer leads into accounts_, so it may be used only while lock_ is held and before another
// account is added.
ScenarioStore::Account* ScenarioStore::accountLocked(int64_t userId) {
  for (Account& account : accounts_) {
    if (account.userId == userId) return &account;
  }
  return nullptr;
}

ScenarioStore::Account* ScenarioStore::accountByMobileLocked(const std::string& mobile) {
  // Accounts made through a sign-in service have no number and store an empty one, so an empty
  // search would otherwise find the first of them.
  if (mobile.empty()) return nullptr;
  for (Account& account : accounts_) {
    if (account.mobile == mobile) return &account;
  }
  return nullptr;
}

nlohmann::json ScenarioStore::loginLocked(const AppServerRequest& request) {
  Account* account = accountByMobileLocked(request.field("mobile"));
  // An account without a password cannot log in this way, even if the request's password is empty
  // as well. An unknown number and a wrong password get the same reply.
  if (!account || account->password.empty() || account->password != request.field("passWord")) {
    return refused("账号或密码错误");
  }
  return succeeded(account->record, "登录成功");
}

// Sign-in through an outside service: returns the account that holds this key, or creates one, so
// a second call with the same key gives the same user.
nlohmann::json ScenarioStore::otherSaveLocked(const AppServerRequest& request) {
  const std::optional<int64_t> keyType = integer(request.field("keyType"));
  const std::string otherKey = request.field("otherKey");
  if (!keyType || *keyType < 0 || *keyType > 2 || otherKey.empty()) return refused("参数错误");
  const char* key = kServiceKeys[*keyType];
  for (Account& account : accounts_) {
    // An account without this key yields null, which never equals the text of otherKey.
    if (account.record.value(key, nlohmann::json()) == otherKey) return succeeded(account.record);
  }
  // The 0 makes addAccountLocked choose the id. The empty password keeps loginLocked closed to
  // this account until one is set.
  nlohmann::json record = {{"userId", 0}, {"nickName", ""}, {key, otherKey}};
  return succeeded(addAccountLocked(std::move(record), "").record);
}

// Each purpose has its own condition on the number: a new one must be free, an account's one must
// be in use. No message is recorded when the request is refused.
nlohmann::json ScenarioStore::codeRequestLocked(const AppServerRequest& request) {
  const std::string mobile = request.field("mobile");
  const std::optional<int64_t> validType = integer(request.field("validType"));
  const bool bound = accountByMobileLocked(mobile) != nullptr;
  if (mobile.empty() || !validType) return refused("参数错误");
  if (*validType == kNewNumber && bound) return refused("该手机号已注册");
  if (*validType == kAccountNumber && !bound) return refused("该手机号未注册");
  if (*validType != kNewNumber && *validType != kAccountNumber) return refused("参数错误");
  std::string code;
  std::uniform_int_distribution<int> digit(0, 9);
  // Built as text digit by digit, so leading zeros survive and the code is always six characters
  // long.
  for (int i = 0; i < kCodeDigits; ++i) code += static_cast<char>('0' + digit(random_));
  outbox_.push_back({mobile, code});
  return succeeded(nullptr, "验证码已发送");
}

// Only the newest code sent to a number counts. If two were sent, the search meets the second one
// first and stops there, so the first is refused. Success records the number in verifiedMobiles_,
// which registerLocked and updateMobileLocked require.
nlohmann::json ScenarioStore::codeCheckLocked(const AppServerRequest& request) {
  const std::string mobile = request.field("mobile");
  const std::string code = request.field("validCode");
  for (auto sms = outbox_.rbegin(); sms != outbox_.rend(); ++sms) {
    if (sms->mobile != mobile) continue;
    if (sms->code != code || code.empty()) break;
    verifiedMobiles_.insert(mobile);
    return succeeded(nullptr, "验证成功");
  }
  return refused("验证码错误");
}

nlohmann::json ScenarioStore::registerLocked(const AppServerRequest& request) {
  const std::string mobile = request.field("mobile");
  if (!verifiedMobiles_.count(mobile) || accountByMobileLocked(mobile)) {
    return refused("注册失败");
  }
  // One check pays for one registration; the number must be verified again before another use.
  verifiedMobiles_.erase(mobile);
  nlohmann::json record = {{"userId", 0},
                           {"mobile", mobile},
                           {"nickName", request.field("nickName")},
                           {"sex", request.field("sex")},
                           {"headPic", ""}};
  return succeeded(addAccountLocked(std::move(record), request.field("passWord")).record,
                   "注册成功");
}

// Finds the earliest booking of the account whose chat has not ended and describes it together
// with the other side.
nlohmann::json ScenarioStore::bookingLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integer(request.field("userId"));
  const Booking* next = nullptr;
  for (const Booking& booking : bookings_) {
    // An order made here is told to both its accounts, the user and the host.
    const bool hosting = booking.toHostToo && booking.host == *userId;
    if (!userId || (booking.user != *userId && !hosting)) continue;
    // A booking that began 1700 seconds ago is kept, with 100 seconds left. One that began 1801
    // seconds ago is skipped.
    if (secondsUntil(booking.startsAt) + kChatSeconds < 0) continue;
    // The strict comparison keeps the booking listed first when two start at the same time.
    if (!next || booking.startsAt < next->startsAt) next = &booking;
  }
  if (!next) return refused("暂无预约");
  const int64_t start = secondsUntil(next->startsAt);
  // The partner is whoever is not asking, so a host sees the user and the user sees the host. If
  // that account is unknown, the reply carries only its id.
  const int64_t other = next->user == *userId ? next->host : next->user;
  nlohmann::json partner = {{"userId", other}};
  if (Account* account = accountLocked(other)) {
    partner["nickName"] = account->record.value("nickName", nlohmann::json());
    partner["headPic"] = account->record.value("headPic", nlohmann::json());
  }
  // Both are seconds from now. A booking 100 seconds ahead gives 100 and 1900; during the chat the
  // first is negative and the second still counts down to 0.
  return succeeded({{"orderId", next->orderId},
                    {"startTimeLen", start},
                    {"endTimeLen", start + kChatSeconds},
                    {"ordereder", partner}});
}

nlohmann::json ScenarioStore::orderLocked(const AppServerRequest& request) {
  for (const Booking& booking : bookings_) {
    // Compared as text, so an orderId written as a number in the scenario matches the form field.
    if (platform::JSON::stringValue(booking.orderId) == request.field("orderId")) {
      return succeeded(nullptr);
    }
  }
  return refused("订单不存在");
}

// Gives the scenario's own counts, with 0 for a missing key. For type "0", answer() then adds what
// the note store knows, which cannot be done here under the lock.
nlohmann::json ScenarioStore::unreadLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integer(request.field("userId"));
  Account* account = userId ? accountLocked(*userId) : nullptr;
  if (!account) return refused("用户不存在");
  nlohmann::json rows = {{"sumCount", 0}};
  int64_t sum = 0;
  for (const char* key : kUnreadKeys) {
    const int64_t count = account->unread.value(key, int64_t{0});
    rows[key] = count;
    sum += count;
  }
  rows["sumCount"] = sum;
  return succeeded(std::move(rows));
}

nlohmann::json ScenarioStore::pushRegistrationLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integer(request.field("userId"));
  if (!userId || !accountLocked(*userId) || request.field("registId").empty()) {
    return refused("参数错误");
  }
  // There is one registration for each account, and a later one replaces it.
  pushRegistrations_[*userId] = request.field("registId");
  return succeeded(nullptr);
}

std::vector<ScenarioStore::Sms> ScenarioStore::smsOutbox() const {
  std::lock_guard<std::mutex> hold(lock_);
  return outbox_;
}

// Searches from the newest message back, so a test gets the code that codeCheckLocked will accept.
std::optional<std::string> ScenarioStore::lastCode(const std::string& mobile) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto sms = outbox_.rbegin(); sms != outbox_.rend(); ++sms) {
    if (sms->mobile == mobile) return sms->code;
  }
  return std::nullopt;
}

// Takes lock_, so Locked methods must not call it. The ids are a snapshot and may miss an account
// added afterwards.
std::vector<int64_t> ScenarioStore::userIds() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int64_t> ids;
  for (const Account& account : accounts_) ids.push_back(account.userId);
  return ids;
}

std::map<int64_t, std::string> ScenarioStore::pushRegistrations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pushRegistrations_;
}

// Returns a copy, or null for an unknown account.
nlohmann::json ScenarioStore::record(int64_t userId) {
  std::lock_guard<std::mutex> hold(lock_);
  Account* account = accountLocked(userId);
  return account ? account->record : nlohmann::json();
}

// Handles the two requests that end a chat, a rating and a report. It takes lock_ itself, which is
// why answer() calls it before taking the lock.
std::optional<AppServerReply> ScenarioStore::chatAnswer(const AppServerRequest& request) {
  const bool rating = request.path == "order/updateOrderScore.do";
  if (!rating && request.path != "inform/save.do") return std::nullopt;
  std::lock_guard<std::mutex> hold(lock_);
  static const std::vector<std::string> kRatingFields = {"orderId", "score"};
  static const std::vector<std::string> kReportFields = {"informer", "informeder",
                                                          "informContent"};
  nlohmann::json fields = nlohmann::json::object();
  for (const std::string& name : rating ? kRatingFields : kReportFields) {
    fields[name] = request.field(name);
  }
  (rating ? ratings_ : reports_).push_back(std::move(fields));
  // The request has been recorded by this point, so ratings() and reports() also show the ones
  // that were refused or failed.
  switch (chatAnswer_) {
    case ChatAnswer::kSucceed:
      return AppServerReply::json(succeeded(nullptr, rating ? "评分成功" : "举报成功"));
    case ChatAnswer::kRefuse:
      return AppServerReply::json(refused(rating ? "评分失败" : "举报失败"));
    case ChatAnswer::kFail:
      break;
  }
  // This case is a failing server and not a refusal: status 500 with no envelope set.
  AppServerReply failed;
  failed.status = 500;
  return failed;
}

// Holds for ratings and reports alike until it is set again.
void ScenarioStore::setChatAnswer(ChatAnswer answer) {
  std::lock_guard<std::mutex> hold(lock_);
  chatAnswer_ = answer;
}

std::vector<nlohmann::json> ScenarioStore::ratings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ratings_;
}

std::vector<nlohmann::json> ScenarioStore::reports() const {
  std::lock_guard<std::mutex> hold(lock_);
  return reports_;
}

std::vector<nlohmann::json> ScenarioStore::feedback() {
  std::lock_guard<std::mutex> hold(lock_);
  return feedback_;
}

// Null covers a missing or malformed userId as well as an unknown account, so handlers need only
// one check.
ScenarioStore::Account* ScenarioStore::requestAccountLocked(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integer(request.field("userId"));
  return userId ? accountLocked(*userId) : nullptr;
}

nlohmann::json ScenarioStore::bindLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  const std::optional<int64_t> keyType = integer(request.field("keyType"));
  const std::string otherKey = request.field("otherKey");
  if (!account || !keyType || *keyType < 0 || *keyType > 2 || otherKey.empty()) {
    return refused("参数错误");
  }
  const char* key = kServiceKeys[*keyType];
  for (const Account& other : accounts_) {
    // A key may belong to one account only, since otherSaveLocked signs in the first account that
    // has it. The account itself is passed over, so binding its present key again succeeds, and a
    // different key replaces the old one.
    if (other.userId != account->userId && other.record.value(key, nlohmann::json()) == otherKey) {
      return refused("该账号已绑定其他用户");
    }
  }
  account->record[key] = otherKey;
  return succeeded(nullptr, "绑定成功");
}

nlohmann::json ScenarioStore::unbindLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  const std::optional<int64_t> keyType = integer(request.field("keyType"));
  if (!account || !keyType || *keyType < 0 || *keyType > 2) return refused("参数错误");
  // Erasing a key that is not there does nothing, so unbinding twice succeeds both times.
  account->record.erase(kServiceKeys[*keyType]);
  return succeeded(nullptr, "解绑成功");
}

// Checks the code against the sent messages directly and does not need the number to be in
// verifiedMobiles_.
nlohmann::json ScenarioStore::forgetPasswordLocked(const AppServerRequest& request) {
  const std::string mobile = request.field("mobile");
  Account* account = accountByMobileLocked(mobile);
  const std::string code = request.field("validCode");
  bool checked = false;
  for (auto sms = outbox_.rbegin(); sms != outbox_.rend(); ++sms) {
    if (sms->mobile != mobile) continue;
    checked = !code.empty() && sms->code == code;
    // Stops at the newest message for this number whether or not it matched, so an older code is
    // not accepted.
    break;
  }
  if (!account || !checked) return refused("验证码错误");
  if (request.field("passWord").empty()) return refused("密码不能为空");
  account->password = request.field("passWord");
  return succeeded(nullptr, "密码已重置，请重新登录");
}

nlohmann::json ScenarioStore::updatePasswordLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  if (!account || account->password != request.field("oldPassWord")) return refused("原密码错误");
  if (request.field("passWord").empty()) return refused("密码不能为空");
  account->password = request.field("passWord");
  // Here "success" is the number 1 and not true. The JSON library treats the two as different, so
  // a test has to compare with 1.
  return {{"success", 1}, {"message", "修改成功"}, {"rows", nullptr}};
}

// The new number must have passed codeCheckLocked and belong to no account, which also rules out
// the account's present number.
nlohmann::json ScenarioStore::updateMobileLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  const std::string mobile = request.field("mobile");
  if (!account || !verifiedMobiles_.count(mobile) || accountByMobileLocked(mobile)) {
    return refused("更换失败");
  }
  verifiedMobiles_.erase(mobile);
  // The number is kept twice: logins search the member, while replies show the record. Both have
  // to change together.
  account->mobile = mobile;
  account->record["mobile"] = mobile;
  return succeeded(nullptr, "更换成功");
}

nlohmann::json ScenarioStore::recordLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  return account ? succeeded(account->record) : refused("用户不存在");
}

nlohmann::json ScenarioStore::updateIntroductionLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  if (!account) return refused("用户不存在");
  account->record["introduction"] = request.field("introduction");
  return succeeded(nullptr);
}

nlohmann::json ScenarioStore::updateUserLocked(const AppServerRequest& request) {
  Account* account = requestAccountLocked(request);
  if (!account) return refused("用户不存在");
  // The name is replaced on each call, while a sex that is not a whole number leaves the stored
  // one as it was.
  account->record["nickName"] = request.field("nickName");
  if (auto sex = integer(request.field("sex"))) account->record["sex"] = *sex;
  // Absent and empty differ: without the field the text stays, and with an empty one it is
  // cleared.
  if (request.hasField("introduction")) {
    account->record["introduction"] = request.field("introduction");
  }
  return {{"success", 1}, {"message", "修改成功"}, {"rows", account->record}};
}

nlohmann::json ScenarioStore::feedbackLocked(const AppServerRequest& request) {
  // This request names its account "uId", so requestAccountLocked, which reads "userId", does not
  // fit.
  const std::optional<int64_t> userId = integer(request.field("uId"));
  if (!userId || !accountLocked(*userId) || request.field("descContent").empty()) {
    return refused("提交失败");
  }
  feedback_.push_back({{"uId", *userId}, {"descContent", request.field("descContent")}});
  return succeeded(nullptr, "感谢你的建议");
}

nlohmann::json ScenarioStore::updatePictureLocked(const AppServerRequest& request) {
  // The bytes that a JPEG file starts with. Only these are checked, not the rest of the image.
  static constexpr std::string_view kJPEGStart = "\xFF\xD8\xFF";
  Account* account = requestAccountLocked(request);
  if (!account) return refused("用户不存在");
  const AppServerPart* picture = nullptr;
  for (const AppServerPart& part : request.parts) {
    // If several parts have this name, the last one is used.
    if (part.name == "myPic") picture = &part;
  }
  if (!picture || !std::string_view(picture->data).starts_with(kJPEGStart)) {
    return refused("上传失败");
  }
  // The number is one more than the pictures stored so far, so each upload gets a new name and
  // address. The first one by account 1001 in an empty store is head-1001-1.jpg.
  const std::string name = "head-" + std::to_string(account->userId) + "-" +
                           std::to_string(pictures_.size() + 1) + ".jpg";
  pictures_[name] = picture->data;
  // Built from the host the client used for this request, so the picture is fetched from the same
  // server, whatever its port.
  const std::string address = "http://" + request.host + "/testbed/pictures/" + name;
  account->record["headPic"] = address;
  return succeeded(address, "上传成功");
}

std::optional<std::string> ScenarioStore::picture(const std::string& name) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = pictures_.find(name);
  if (found == pictures_.end()) return std::nullopt;
  return found->second;
}

// Shows an account to another user, so the copied record loses its chat and sign-in keys before it
// is returned. The zeros give each count a value until answer() merges in the feed store's
// numbers.
nlohmann::json ScenarioStore::likeLocked(const AppServerRequest& request) {
  const std::optional<int64_t> lookUId = integer(request.field("lookUId"));
  Account* account = lookUId ? accountLocked(*lookUId) : nullptr;
  if (!account) return refused("获取信息失败");
  nlohmann::json rows = account->record;
  for (const char* key : {"chatKey", "weChatKey", "qqKey", "twitterKey"}) rows.erase(key);
  rows["isLike"] = 0;
  rows["likeCount"] = 0;
  rows["praiseCount"] = 0;
  rows["commentCount"] = 0;
  return succeeded(rows);
}

}  // namespace testbed
