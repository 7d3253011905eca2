// Feeds arbitrary reply bodies to the application's reply reading: the envelope parse, then the
// rows filled into models, as a screen does with a server reply; the booking reply taken by the
// booking clock; the rows as a profile record filling the profile form (name split, sex,
// signature sizing); the body read as a push payload by the application delegate; the picture
// details reading it as a photo and a comment page; the photo grids, the liked photos and the
// followed hosts' circle reading it as a page and laying out what they read; the host rankings and
// the host search reading it as a page and filling their rows (tags laid out); the bytes as a
// photo id for a voice caption's file name; the host page reading it as its slots and its profile,
// laying out the slot grid, the header's tags and the photo grid, and marking each slot booked;
// and the booking tab, the result page's topics and my bookings reading it as their lists and
// laying out their cards, tags and rows (weekdays, dates, the countdown digits). The comment
// notices, the followed hosts and the recommended hosts read it as one of their pages and build
// every row. The message centre reads it as unread counts, the notes page as conversations, the
// system page as notices (first and further pages), the short-note exchange as a page of notes and
// as a pushed note; the body as a note's text goes through the note rule (no cut inside a
// character) and the bubble geometry (at most 225 wide).

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/booking/MIneYuYueViewController.h"
#include "app/booking/USAMineViewController.h"
#include "app/booking/VantuViewController.h"
#include "app/booking/YuYue.h"
#include "app/booking/YuYueSuceessAndFailViewController.h"
#include "app/feed/AmericaViewController.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/RankingListViewTableViewCell.h"
#include "app/feed/SearchTableViewCell.h"
#include "app/feed/SearchViewController.h"
#include "app/feed/ShouYe.h"
#include "app/feed/USAFreindViewController.h"
#include "app/feed/ZanPicViewController.h"
#include "app/feed/allSortViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BookingAnswer.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInfoViewController.h"
#include "app/shell/UserInformation.h"
#include "app/social/ChartCell.h"
#include "app/social/CommentsViewController.h"
#include "app/social/MessageViewController.h"
#include "app/social/MineGuanZhuViewController.h"
#include "app/social/NotesViewController.h"
#include "app/social/NotificationViewController.h"
#include "app/social/TuiJianUSAFreindViewController.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/ImageCache.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITableView.h"

namespace {

// The delegate writes the booked partner's picture to the user defaults: a home of its own.
std::shared_ptr<AppDelegate> delegateInAHomeOfItsOwn() {
  static std::shared_ptr<AppDelegate> delegate = [] {
    char folder[] = "/tmp/appserver_reply_fuzzer.XXXXXX";
    if (char* made = mkdtemp(folder)) platform::Settings::set("home", made);
    return std::make_shared<AppDelegate>();
  }();
  return delegate;
}

// The picture details reading a reply as its photo and as a comment page, then its table built
// from them: rows, heights, cells (with their reply lines) and the action bar. Its view loads
// without the load sequence, so nothing is sent.
class QuietDetails : public PicDetailsViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    readPhoto(rows);
    appendComments(rows);
    auto made = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 600));
    UITableView& table = *made;
    const int64_t sections = numberOfSectionsInTableView(table);
    for (int64_t section = 0; section < sections; ++section) {
      const int64_t count = tableViewNumberOfRowsInSection(table, section);
      for (int64_t row = 0; row < count; ++row) {
        tableViewHeightForRowAtIndexPath(table, NSIndexPath{section, row});
        tableViewCanEditRowAtIndexPath(table, NSIndexPath{section, row});
        tableViewCellForRowAtIndexPath(table, NSIndexPath{section, row});
      }
    }
    createHeaderView();
  }
};

// The photo lists reading a reply as one of their pages, then building what they show: the
// grids' and the liked photos' cells, the circle's headers and rows. Nothing is sent.
class QuietGrid : public AmericaViewController {
 public:
  void viewDidLoad() override {}
  void read(const std::string& bytes) {
    makeCollectionView();
    readRows(bytes);
    collectionView->reloadData();
  }
};

class QuietLiked : public ZanPicViewController {
 public:
  void viewDidLoad() override {}
  void read(const std::string& bytes) {
    makeCollectionView();
    refreshData();
    takeReply(1, bytes);
  }
};

class QuietCircle : public USAFreindViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    loadTableView();
    readRows(rows);
    UITableView& table = *tableView;
    for (int64_t section = 0; section < numberOfSectionsInTableView(table); ++section) {
      tableViewHeard(section);
      tableViewCellForRowAtIndexPath(table, NSIndexPath{section, 0});
    }
  }
};

// The social pages reading a reply, then building their rows. Nothing is sent: the exchange's
// view is never loaded, and the pages are only loaded.
void readAsSocialPages(const std::string& bytes, const PostDataReply& reply) {
  auto centre = std::make_shared<MessageViewController>();
  centre->view();
  centre->readCounts(bytes);
  auto notes = std::make_shared<NotesViewController>();
  notes->view();
  notes->appendRows(reply.rows);
  for (int64_t row = 0; row < notes->tableViewNumberOfRowsInSection(*notes->tableView2, 0); ++row) {
    notes->tableViewCellForRowAtIndexPath(*notes->tableView2, NSIndexPath{0, row});
  }
  auto system = std::make_shared<NotificationViewController>();
  system->view();
  system->takeFirstPage(bytes);
  system->takeNextPage(bytes);
  for (int64_t row = 0; row < system->tableViewNumberOfRowsInSection(*system->tableView3, 0);
       ++row) {
    system->tableViewHeightForRowAtIndexPath(*system->tableView3, NSIndexPath{0, row});
    system->tableViewCellForRowAtIndexPath(*system->tableView3, NSIndexPath{0, row});
  }
  auto exchange = std::make_shared<XiaoZhiTiaoViewController>();
  exchange->orderId = reply.rows.is_object() ? reply.rows.value("orderId", nlohmann::json()) : nlohmann::json(1);
  exchange->chatId = reply.rows.is_object() ? reply.rows.value("sender", nlohmann::json()) : nlohmann::json(2);
  exchange->tableViewArr = exchange->framesOf(reply.rows);
  if (reply.rows.is_object()) {
    platform::UserInfo info;
    for (const auto& [key, value] : reply.rows.items()) info[key] = value;
    exchange->getXiaoZhiTiaoData(platform::Notification("xiaozhitiao", std::move(info)));
  }
}

// A note's text: the cut keeps a prefix of whole characters; the bubble stays within its width.
void checkNoteText(const std::string& text) {
  const std::string cut =
      platform::Text::substringToIndex(text, XiaoZhiTiaoViewController::kMaxLength);
  if (text.compare(0, cut.size(), cut) != 0 ||
      platform::Text::utf16Length(cut) > XiaoZhiTiaoViewController::kMaxLength) {
    abort();
  }
  for (int32_t type : {0, 1}) {
    auto message = std::make_shared<ChartMessage>();
    message->messageType = type;
    message->content = text;
    ChartCellFrame frame;
    frame.setChartMessage(message);
    if (!(frame.chartViewRect.size.width <= 225.001) || !(frame.cellHeight >= 25)) abort();
  }
}
// The booking tab reading a reply as both openings' lists, its cards laid out, and the reply's
// "scTimeLen" as the countdown's digits.
class QuietBookingTab : public VantuViewController {
 public:
  void read(const nlohmann::json& rows) {
    view();
    for (int64_t state : {1, 2}) fillList(state, rows, nlohmann::json::object());
    for (const auto& table : {tableView1, tableView2}) {
      for (int64_t row = 0; row < tableViewNumberOfRowsInSection(*table, 0); ++row) {
        tableViewCellForRowAtIndexPath(*table, NSIndexPath{0, row});
      }
    }
    if (rows.is_object()) digitsOf(platform::JSON::integerValue(rows.value("scTimeLen", 0)));
  }
};

// The result page reading a reply as its topics and as an opened section's tags, then its table.
class QuietResult : public YuYueSuceessAndFailViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& reply, const nlohmann::json& rows) {
    buildTable();
    firstArray = ReservationTopic::modelArrWithDics(rows);
    isOpen.assign(firstArray.size(), false);
    if (!firstArray.empty()) openSection(0, reply);
    UITableView& table = *tableView;
    for (int64_t section = 0; section < numberOfSectionsInTableView(table); ++section) {
      tableViewViewForHeaderInSection(table, section);
      for (int64_t row = 0; row < tableViewNumberOfRowsInSection(table, section); ++row) {
        tableViewHeightForRowAtIndexPath(table, NSIndexPath{section, row});
        tableViewCellForRowAtIndexPath(table, NSIndexPath{section, row});
      }
    }
  }
};

// My bookings reading a reply as both lists, then its rows with their weekdays and times.
class QuietBookings : public MIneYuYueViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    tableView = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 600), UITableViewStyleGrouped);
    tableView->registerClass<MineYuYueTableViewCell>(kCellIdentifier);
    appendRows(rows, imageArr, orderederArr);
    appendRows(rows, nameArr, ordereder1Arr);
    UITableView& table = *tableView;
    for (int64_t section = 0; section < numberOfSectionsInTableView(table); ++section) {
      for (int64_t row = 0; row < tableViewNumberOfRowsInSection(table, section); ++row) {
        tableViewCellForRowAtIndexPath(table, NSIndexPath{section, row});
      }
    }
  }
};

// Every row of `screen`'s one-section table built and sized.
template <class Screen>
void buildRows(Screen& screen, UITableView& table) {
  const int64_t count = screen.tableViewNumberOfRowsInSection(table, 0);
  for (int64_t row = 0; row < count; ++row) {
    screen.tableViewHeightForRowAtIndexPath(table, NSIndexPath{0, row});
    screen.tableViewCellForRowAtIndexPath(table, NSIndexPath{0, row});
  }
}

class QuietNotices : public CommentsViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    loadTableView();
    appendNotices(rows);
    buildRows(*this, *tableView1);
  }
};

class QuietFollowed : public MineGuanZhuViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    loadTableView();
    readRows(rows);
    buildRows(*this, *tableView);
  }
};

class QuietRecommended : public TuiJianUSAFreindViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    loadTableView();
    appendRows(rows);
    buildRows(*this, *tableView);
  }
};

// A ranking page and the host search reading a reply's rows as a page, then filling every row.
class QuietRanking : public allSortViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    table = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 600));
    table->registerClass<RankingListViewTableViewCell>(kind.cellIdentifier);
    appendRows(rows);
    for (int64_t row = 0; row < tableViewNumberOfRowsInSection(*table, 0); ++row) {
      tableViewCellForRowAtIndexPath(*table, NSIndexPath{0, row});
    }
  }
};

class QuietSearch : public SearchViewController {
 public:
  void viewDidLoad() override {}
  void read(const nlohmann::json& rows) {
    tableView = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 600));
    tableView->registerClass<SearchTableViewCell>(kCellIdentifier);
    appendResults(rows);
    for (int64_t row = 0; row < tableViewNumberOfRowsInSection(*tableView, 0); ++row) {
      tableViewCellForRowAtIndexPath(*tableView, NSIndexPath{0, row});
    }
  }
};

class QuietHostPage : public USAMineViewController {
 public:
  void viewDidLoad() override {
    BaseViewController::viewDidLoad();
    tableView = std::make_shared<UITableView>(CGRectMake(0, 64, 375, 603));
    loadTableView();
  }
  void read(const std::string& bytes, const nlohmann::json& rows) {
    view();
    readSlots(bytes);
    readProfile(bytes);
    layOutRow();
    for (size_t day = 0; day < yuYueArr.size(); ++day) {
      for (size_t index = 0; index < yuYueArr[day].size(); ++index) {
        markBooked({{kBookedKey, {{"section", day}, {"row", index}}}});
      }
    }
    isYuYue = false;
    collectionArr = ShouYe::modelArrWithDics(rows);
    layOutRow();
  }
  void layOutRow() {
    UITableView& table = *tableView;
    if (tableViewNumberOfRowsInSection(table, 0) == 0) return;
    tableViewHeightForRowAtIndexPath(table, NSIndexPath{0, 0});
    tableViewCellForRowAtIndexPath(table, NSIndexPath{0, 0});
  }
};

}  // namespace

// The profile form measures its texts through pango; fontconfig keeps its font set for the life
// of the process, which the leak check would otherwise report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The screens send their own requests (the profile form loads its record) and fetch pictures
// from addresses the reply names: every request goes to a proxy on a port nobody listens on, so
// that none leaves the machine and each fails at once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                           "all_proxy"}) {
    setenv(name, "http://127.0.0.1:9", 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<AppDelegate> delegate = delegateInAHomeOfItsOwn();
  if (auto payload = platform::JSON::parse(bytes)) {
    UIApplication& application = *UIApplication::sharedApplication();
    delegate->applicationDidReceiveRemoteNotification(application, *payload, {});
    platform::PushClient::shared().resetForTest();
  }
  // A voice caption's file name stays a plain name, whatever the id.
  const std::string voice = PicDetailsViewController::voiceCaptionFileName(bytes);
  if (voice.find('/') != std::string::npos || voice.starts_with(".")) abort();
  checkNoteText(bytes);
  auto reply = PostDataReply::parse(bytes);
  if (!reply) return 0;
  readAsSocialPages(bytes, *reply);
  auto users = UserInformation::modelArrWithDics(reply->rows);
  auto single = UserInformation::objectWithDictionary(reply->rows);
  auto booking = BookingAnswer::read(reply->rows);
  (void)users;
  (void)single;
  (void)booking;
  std::make_shared<QuietDetails>()->read(reply->rows);
  std::make_shared<QuietGrid>()->read(bytes);
  std::make_shared<QuietLiked>()->read(bytes);
  std::make_shared<QuietCircle>()->read(reply->rows);
  std::make_shared<QuietBookingTab>()->read(reply->rows);
  std::make_shared<QuietResult>()->read(
      {{"success", reply->success}, {"message", reply->message}, {"rows", reply->rows}},
      reply->rows);
  std::make_shared<QuietBookings>()->read(reply->rows);
  std::make_shared<QuietRanking>()->read(reply->rows);
  std::make_shared<QuietSearch>()->read(reply->rows);
  std::make_shared<QuietNotices>()->read(reply->rows);
  std::make_shared<QuietFollowed>()->read(reply->rows);
  std::make_shared<QuietRecommended>()->read(reply->rows);
  std::make_shared<QuietHostPage>()->read(bytes, reply->rows);
  auto profile = std::make_shared<UserInfoViewController>();
  profile->view();
  profile->showRecord(reply->rows);
  delegate->bookingAnswerForTest(*reply, size % 2 == 0);
  delegate->chat();
  // The requests end within the input, their completions run: what they hold is freed before the
  // next input (libFuzzer would otherwise see memory kept and hunt a leak after most inputs).
  if (!platform::RunLoop::main().runUntil(
          [] {
            return PostDataRequest::sharedInstance().httpManager->operationCount() == 0 &&
                   platform::ImageCache::sharedImageCache().loadsUnderWay() == 0;
          },
          std::chrono::seconds(30))) {
    abort();
  }
  platform::RunLoop::main().resetForTest();
  return 0;
}
