// The chat store's busy paths, each beside the same statements through bare SQLite calls on the
// same file (each statement prepared once, the store's journal settings). Budget: a path costs at
// most twice its bare statements: `ratio`, the store's processor time over the bare calls' (the
// thread's own time, which a loaded machine does not inflate), is at most 2; `wall_ratio` is the
// same for elapsed time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ids and times are derived from a running index below this count, so every message of a run has
// its own id.
constexpr int kMessages = 10000;
constexpr int kSessions = 1000;
constexpr int kPageSize = 15;
// Each round reads two pages, so a run returns 200 * 2 * 15 = 6000 rows per side.
constexpr int kPageReads = 200;
// In milliseconds. Message times count upwards from here, so the store's path never has to move a
// late message forward.
constexpr int64_t kFirstTime = 1700000000000;

constexpr const char* kUpdateSession =
    "INSERT INTO session(sessionId, dateTime, type, text, unreadCount) VALUES (?,?,?,?,?)";
// The tail of a statement: callers put "INSERT INTO" and the table name in front, because SQL
// cannot bind a table name as a parameter.
constexpr const char* kInsertMessage =
    "(SID, msgid, sender, receiver, createdTime, userData, state, msgType, text, localPath, URL, "
    "serverTime, remark) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Both page queries select this same list, and Bare::run reads every column in it.
constexpr const char* kColumns =
    "msgid, sender, receiver, createdTime , userData , SID, state, msgType, text, localPath, URL, "
    "serverTime, dstate, remark";

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

// The calling thread's processor time: the machine's other load does not count.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Seconds plus nanoseconds as a fraction: 2 s and 500000000 ns give 2.5.
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A span of both clocks.
struct Span {
  // The member initialisers read both clocks at the moment a Span is declared, so the declaration
  // has to stand directly before the work to be measured.
  Clock::time_point wall = Clock::now();
  double cpu = cpuSeconds();
  struct Spent {
    double wall, cpu;
  };
  // Reads the clocks without stopping them, so the result must be taken before any further set-up
  // or clean-up runs.
  Spent spent() const { return {seconds(Clock::now() - wall), cpuSeconds() - cpu}; }
};

// Spans arrive in seconds and the two time counters are in milliseconds. A store time of 0.03 s
// against 0.02 s bare shows as 30, 20 and a wall ratio of 1.5.
void report(benchmark::State& state, Span::Spent store, Span::Spent bare) {
  state.counters["store_ms"] = store.wall * 1000;
  state.counters["bare_ms"] = bare.wall * 1000;
  state.counters["wall_ratio"] = store.wall / bare.wall;
  state.counters["ratio"] = store.cpu / bare.cpu;
}

// Builds a received text message from the chat's other side. The index sets both id and time, so a
// higher index means a later message.
std::shared_ptr<ECMessage> text(const std::string& sessionId, int i) {
  auto message =
      std::make_shared<ECMessage>(sessionId, std::make_shared<ECTextMessageBody>("message body"));
  message->messageId = "id-" + std::to_string(i);
  message->from = sessionId;
  message->to = "1001";
  message->timestamp = std::to_string(kFirstTime + i);
  message->messageState = kECMessageStateReceived;
  return message;
}

// A bare connection to the store's file with the store's journal settings.
class Bare {
 public:
  // Open this only after the store has created the file and its tables, as nothing here creates
  // them. WAL mode is recorded in the database file, but the synchronous setting belongs to the
  // connection and has to be set on each one.
  explicit Bare(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
  }
  ~Bare() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  // A copy would finalize the same statements and close the same connection a second time.
  Bare(const Bare&) = delete;
  Bare& operator=(const Bare&) = delete;

  sqlite3* handle() { return db_; }
  void exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    // Bare owns the statement until its destructor; callers reset and reuse it but must not
    // finalize it.
    statements_.push_back(statement);
    return statement;
  }
  static void bind(sqlite3_stmt* s, int at, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because callers pass
    // temporary strings that are gone before the statement is stepped.
    sqlite3_bind_text(s, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // Steps through every row, reading each column as the store does; the rows read.
  static int run(sqlite3_stmt* s) {
    int rows = 0;
    // Ends on any result other than a row, so a statement that returns none still executes and
    // yields 0.
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        // Keeps the compiler from dropping column reads whose values nobody uses.
        benchmark::DoNotOptimize(sqlite3_column_text(s, c));
      }
      ++rows;
    }
    // Makes the statement ready for new bindings and another run.
    sqlite3_reset(s);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// Adding messages one by one: the session row and the message row of each.
void AddMessagesOneByOne(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh home for each pass, so the store starts empty. It is declared first and therefore
    // destroyed last, after the facade and the store that use it.
    platform::test::ScopedTemporaryHome home;
    IMMsgDBAccess store;
    DeviceDBHelper facade(store);
    facade.openDataBasePath("1001");
    std::vector<std::shared_ptr<ECMessage>> messages;
    // Messages are built before the clock starts, so only storing them is measured.
    for (int i = 0; i < kMessages; ++i) messages.push_back(text("1002", i));
    // The store creates the table for the bare half too, which gives both halves the same schema
    // in the same file.
    const std::string bareTable = store.IMMessageTableCreateWithSession("1003");

    const Span start;
    // The empty open-session id never equals "1002", so each message takes the path that raises
    // the unread count.
    for (const auto& message : messages) facade.addNewMessage(*message, "");
    const Span::Spent spent = start.spent();

    // Opening the connection and preparing both statements stay outside the bare time.
    Bare bare(store.databasePath());
    sqlite3_stmt* session = bare.prepare(kUpdateSession);
    sqlite3_stmt* insert = bare.prepare("INSERT INTO " + bareTable + kInsertMessage);
    const Span bareStart;
    for (int i = 0; i < kMessages; ++i) {
      const std::string id = "id-" + std::to_string(i);
      const int64_t time = kFirstTime + i;
      Bare::bind(session, 1, "1003");
      sqlite3_bind_int64(session, 2, time);
      sqlite3_bind_int(session, 3, 1);
      Bare::bind(session, 4, "message body");
      // Matches the facade's growing unread count: 1 for the first message, 10000 for the last.
      sqlite3_bind_int64(session, 5, i + 1);
      sqlite3_step(session);
      // Without a reset the next round's bind calls would be rejected as misuse.
      sqlite3_reset(session);
      Bare::bind(insert, 1, "1003");
      Bare::bind(insert, 2, id);
      Bare::bind(insert, 3, "1003");
      Bare::bind(insert, 4, "1001");
      sqlite3_bind_int64(insert, 5, time);
      Bare::bind(insert, 6, "");
      sqlite3_bind_int(insert, 7, kECMessageStateReceived);
      sqlite3_bind_int(insert, 8, kECMessageBodyText);
      Bare::bind(insert, 9, "message body");
      // The last four columns, localPath, URL, serverTime and remark, have no value in these
      // messages.
      for (int at = 10; at <= 13; ++at) sqlite3_bind_null(insert, at);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    report(state, spent, bareStart.spent());
  }
  state.SetItemsProcessed(static_cast<int64_t>(kMessages) * state.iterations());
}
// The time the library reports covers the whole pass, with set-up and both halves, so compare the
// counters instead.
BENCHMARK(AddMessagesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Opening the store of an account with a thousand chats and listing them, newest first.
void OpenAndListSessions(benchmark::State& state) {
  for (auto _ : state) {
    platform::test::ScopedTemporaryHome home;
    IMMsgDBAccess store;
    DeviceDBHelper facade(store);
    facade.openDataBasePath("1001");
    // Every message goes to a chat of its own, u0 to u999, which makes a thousand sessions and as
    // many message tables.
    for (int i = 0; i < kSessions; ++i) facade.addNewMessage(*text("u" + std::to_string(i), i), "");
    // Switches to another account, so that the timed call really has to open the first one again.
    facade.openDataBasePath("2001");

    const Span start;
    facade.openDataBasePath("1001");
    // The opening has already loaded the cache, so this adds only the copy and the sort.
    std::vector<ECSession> listed = facade.getMyCustomSession();
    const Span::Spent spent = start.spent();
    // The path has to be read while account 1001 is open; the switch after it takes the store off
    // that file before the bare half starts.
    const std::string path = store.databasePath();
    facade.openDataBasePath("2001");

    // The opening's checks, the sessions and each chat's sending rows, in one transaction.
    const Span bareStart;
    {
      // Here connecting, preparing and closing lie inside the timed block, unlike in the other two
      // benchmarks, because opening is what is being measured.
      Bare bare(path);
      sqlite3_stmt* exists = bare.prepare(
          "SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?) AND type = 'table'");
      for (const char* table : {"userName", "im_groupinfo2", "im_groupnotice", "session"}) {
        Bare::bind(exists, 1, table);
        Bare::run(exists);
      }
      // One explicit transaction around all chats; otherwise every UPDATE would be a transaction
      // of its own.
      bare.exec("BEGIN");
      sqlite3_stmt* sessions = bare.prepare(
          "SELECT sessionId, dateTime, type, text, unreadCount, sumCount FROM session ORDER BY "
          "dateTime DESC");
      std::vector<ECSession> bareList;
      while (sqlite3_step(sessions) == SQLITE_ROW) {
        ECSession row;
        // SQLite's text pointer is valid only until the next step, so the value is copied into the
        // row.
        row.sessionId = reinterpret_cast<const char*>(sqlite3_column_text(sessions, 0));
        row.dateTime = sqlite3_column_int64(sessions, 1);
        row.type = sqlite3_column_int(sessions, 2);
        row.text = reinterpret_cast<const char*>(sqlite3_column_text(sessions, 3));
        row.unreadCount = sqlite3_column_int64(sessions, 4);
        const std::string table = IMMsgDBAccess::SessionTableName(row.sessionId);
        Bare::bind(exists, 1, table);
        Bare::run(exists);
        // The table name is part of the SQL text, so each chat needs its own statement. It is
        // finalized at once, where Bare::prepare would keep a thousand of them open until the end.
        sqlite3_stmt* failed = nullptr;
        const std::string update = "UPDATE " + table + " SET state=? WHERE state=? ";
        sqlite3_prepare_v2(bare.handle(), update.c_str(), -1, &failed, nullptr);
        sqlite3_bind_int(failed, 1, kECMessageStateSendFail);
        sqlite3_bind_int(failed, 2, kECMessageStateSending);
        sqlite3_step(failed);
        sqlite3_finalize(failed);
        bareList.push_back(std::move(row));
      }
      sqlite3_reset(sessions);
      bare.exec("COMMIT");
      benchmark::DoNotOptimize(bareList.data());
    }
    report(state, spent, bareStart.spent());
    // Timings mean nothing if the list came back incomplete, so the run is then reported as
    // failed.
    if (listed.size() != size_t(kSessions)) state.SkipWithError("sessions lost");
  }
}
BENCHMARK(OpenAndListSessions)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The first page and an older page of a chat of ten thousand messages.
void PagesOfALongChat(benchmark::State& state) {
  for (auto _ : state) {
    platform::test::ScopedTemporaryHome home;
    IMMsgDBAccess store;
    DeviceDBHelper facade(store);
    facade.openDataBasePath("1001");
    const std::string table = store.IMMessageTableCreateWithSession("1002");
    {
      // A separate connection fills the table directly, and its block closes it before the clock
      // starts.
      Bare fill(store.databasePath());
      // One transaction for all ten thousand rows keeps the filling from committing row by row.
      fill.exec("BEGIN");
      sqlite3_stmt* insert = fill.prepare("INSERT INTO " + table + kInsertMessage);
      for (int i = 0; i < kMessages; ++i) {
        Bare::bind(insert, 1, "1002");
        Bare::bind(insert, 2, "id-" + std::to_string(i));
        // Integer division puts three messages on each time: indexes 0 to 2 share the first
        // millisecond, 3 to 5 the next. Paging by time alone could not separate them.
        sqlite3_bind_int64(insert, 5, kFirstTime + i / 3);  // runs of equal times
        sqlite3_bind_int(insert, 8, kECMessageBodyText);
        Bare::bind(insert, 9, "message body");
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      fill.exec("COMMIT");
    }
    // Index 5000 has time offset 1666, shared with 4998 and 4999. The page before id-5000 must
    // therefore hold those two and reach back to 4985, which makes 15 rows.
    const int older = kMessages / 2;
    const std::string olderTime = std::to_string(kFirstTime + older / 3);
    const std::string olderId = "id-" + std::to_string(older);

    size_t rows = 0;
    const Span start;
    for (int i = 0; i < kPageReads; ++i) {
      rows += facade.getLatestHundredMessageOfSessionId("1002", kPageSize).size();
      rows += facade.getMessageOfSessionId("1002", olderTime, kPageSize, olderId).size();
    }
    const Span::Spent spent = start.spent();

    Bare bare(store.databasePath());
    // The inner query picks the newest rows by descending order and limit, and the outer one turns
    // them oldest first. ID decides between rows of equal time.
    sqlite3_stmt* latest = bare.prepare(
        std::string("SELECT ") + kColumns + " FROM (SELECT * FROM " + table +
        " ORDER BY createdTime DESC, ID DESC LIMIT ?) ORDER BY createdTime ASC, ID ASC");
    // Takes earlier times plus rows of the same time with a smaller ID than the given message. If
    // that id is not found, max yields NULL, the comparison fails, and only earlier times remain.
    sqlite3_stmt* before = bare.prepare(
        std::string("SELECT ") + kColumns + " FROM (SELECT * FROM " + table +
        " WHERE createdTime < ? OR (createdTime = ? AND ID < (SELECT max(ID) FROM " + table +
        " WHERE createdTime = ? AND msgid = ?)) ORDER BY createdTime DESC, ID DESC LIMIT ?) "
        "ORDER BY createdTime ASC, ID ASC");
    size_t bareRows = 0;
    const int64_t time = kFirstTime + older / 3;
    const Span bareStart;
    for (int i = 0; i < kPageReads; ++i) {
      // Values are bound again in every round although they do not change, so the bare side also
      // pays for binding on each read.
      sqlite3_bind_int(latest, 1, kPageSize);
      bareRows += Bare::run(latest);
      sqlite3_bind_int64(before, 1, time);
      sqlite3_bind_int64(before, 2, time);
      sqlite3_bind_int64(before, 3, time);
      Bare::bind(before, 4, olderId);
      sqlite3_bind_int(before, 5, kPageSize);
      bareRows += Bare::run(before);
    }
    report(state, spent, bareStart.spent());
    // Both sides must return equally many rows, and every page must be full: 2 * 15 * 200 = 6000.
    // This compares counts, not contents.
    if (rows != bareRows || rows != size_t(2 * kPageSize * kPageReads)) {
      state.SkipWithError("pages differ");
    }
  }
}
BENCHMARK(PagesOfALongChat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
