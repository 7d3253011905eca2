#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class ShouYe;
class UIBarButtonItem;
class UIButton;
class UserInformation;
namespace platform {
class AVPlayer;
class AVPlayerItem;
class HTTPClient;
class Timer;
struct Notification;
}  // namespace platform

// "老美圈": the photos of the hosts the signed-in user follows, one table section per photo (the
// photo with its caption or voice caption and poster, then a row with a like and a comment
// button), eight a page from "userPic/queryRingPage.do". A like toggles in place; the photo and
// the comment button open the details, the head the host's page; a voice caption plays with a
// three-frame animation. No screen opens it: it is pushed on a tab's navigation controller.
// Main thread only; create with std::make_shared.
class USAFreindViewController : public BaseViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "老美圈";
  static constexpr const char* kPath = "userPic/queryRingPage.do";
  static constexpr const char* kLikePath = "userPicLike/save.do";
  static constexpr int64_t kPageSize = 8;
  static constexpr const char* kNothingText = "～～什么都没有\n快点去关注喜欢的老美吧";
  static constexpr const char* kCellIdentifier = "pic";
  static constexpr int64_t kReloadFlag = 0;
  // Element tags of section i: photo i + 50, voice button i + 10, head i + 100, like i + 1000,
  // comment i + 10000.
  static constexpr int64_t kPhotoTag = 50;
  static constexpr int64_t kVoiceTag = 10;
  static constexpr int64_t kHeadTag = 100;
  static constexpr int64_t kLikeTag = 1000;
  static constexpr int64_t kCommentTag = 10000;
  static constexpr const char* kLikedImage = "resizeApi";
  static constexpr const char* kUnlikedImage = "点击 点赞 切图";

  ~USAFreindViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Opens the host search as a user search.
  void searchClickAction(UIBarButtonItem& sender) override;
  void loadTableView();
  void tableViewData();
  std::shared_ptr<UIView> tableViewHeard(int64_t section);
  void guanZhuButtonAction(UIButton& sender);
  void pingLunButtonAction(UIButton& sender);
  void tapClick(int64_t section);
  void headClick1Action(UIButton& sender);
  void voiceClick1(UIButton& sender);
  void timer1Change();
  void moviePlay1DidEnd();

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::vector<std::shared_ptr<ShouYe>> arr1;
  std::vector<std::shared_ptr<UserInformation>> arr2;
  std::vector<int64_t> dianArr;
  std::vector<int64_t> dianPeopleArr;
  int64_t page = 2;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<platform::AVPlayer> player;
  std::shared_ptr<platform::AVPlayerItem> playerItem;
  std::shared_ptr<platform::Timer> timer;
  int64_t selectVoice = 0;
  int64_t voiceBtntime = 0;

 protected:
  // Appends the rows of a page, leaving out blocked posters.
  void readRows(const nlohmann::json& rows);

 private:
  // The "userId" of the circle's requests: the stored one when signed in, else the text "0".
  nlohmann::json requestUserId() const;
  void requestPage(int64_t pageNumber, const nlohmann::json& userId,
                   std::function<void(bool success, const nlohmann::json& rows)> answered,
                   std::function<void()> failed);
  void replaceWith(bool success, const nlohmann::json& rows);
  void likeReport(const nlohmann::json& dic);
  // The voice buttons by their kind, not their tags, which overlap those of other elements.
  std::shared_ptr<UIButton> voiceButtonOf(int64_t section);
  void stopVoice();

  std::vector<std::weak_ptr<UIButton>> voiceButtons_;  // by section, as the headers are built
  std::shared_ptr<platform::HTTPClient> downloader_;
};
