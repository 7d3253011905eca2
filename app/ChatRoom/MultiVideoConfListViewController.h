#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/SRRefreshView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
struct Notification;
}  // namespace platform
class ECMeetingRoom;

// "视频会议列表": the video conferences on the server. A tap enters a conference with space (no
// password is asked); the creator of a conference chooses to enter or dismiss it (a full one only
// to dismiss it); a conference with more members than its capacity ignores taps. Lists again at
// each appearance, on a pull and, silently, on every conference notice. Main thread only.
class MultiVideoConfListViewController : public UIViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate,
                                         public UIActionSheetDelegate,
                                         public SRRefreshDelegate {
 public:
  static constexpr const char* kCellId = "VideoConf_cellid";
  static constexpr int64_t kCreatorSheetTag = 1000;
  static constexpr int64_t kFullCreatorSheetTag = 1001;

  ~MultiVideoConfListViewController() override;

  void loadView() override;
  void viewWillAppear(bool animated) override;

  void getMultiVideoMeetingRoomFromService();
  void viewRefresh();
  void deleteVideoRoom();
  void joinConfWithRoomNo(const std::string& roomNo, const std::string& roomName, bool isCreator,
                          const std::optional<std::string>& addr);
  void createVideoRoom();
  void showProgress(const std::string& text, bool hide);
  void closeProgress();
  void onReceiveVideoConfMsg(const platform::Notification& notification);
  void popBack();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;
  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;
  // SRRefreshDelegate
  void slimeRefreshStartRefresh(SRRefreshView& refreshView) override;

  std::vector<std::shared_ptr<ECMeetingRoom>> multiVideoConfsArray;
  std::optional<std::string> curRoomNo;
  std::optional<std::string> curRoomName;
  std::optional<std::string> curRoomVideoAddr;
  std::shared_ptr<UITableView> ConfListView;
  std::shared_ptr<UIView> noneView;
  std::shared_ptr<SRRefreshView> refreshView;

 private:
  enum class Listing { kWithOverlay, kSilent };
  void listRooms(Listing listing);
  void buildHeader();
  void buildNoneView();
  std::string ownAccount() const;
};
