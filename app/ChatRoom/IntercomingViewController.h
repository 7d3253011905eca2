#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
class Timer;
struct Notification;
}  // namespace platform
class ECError;
class ECInterphoneMeetingMember;
class UIButton;
class UILabel;

// The intercom in progress: its members with their states, a hold-to-talk microphone button (a
// take request after one second held, a release on letting go), the latest event on the status
// line, the count of members present, a speaking clock, and an exit one second after the tap.
// The exit stops the hold timer and the clock and makes the microphone idle, so that nothing is
// taken after it and a late grant is given back. Main thread only.
class IntercomingViewController : public UIViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate {
 public:
  static constexpr const char* kCellId = "interphonemember_cellid";
  static constexpr int64_t kStateIconTag = 1000;
  static constexpr int64_t kAccountTag = 1001;
  static constexpr int64_t kStateTag = 1002;
  enum MicStatus : int64_t { kIdle = 0, kRequested = 1, kHolding = 2 };

  ~IntercomingViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void controlMic(UIButton& sender);  // touch down
  void controlMic();                  // the hold timer fired
  void releaseMic(UIButton& sender);  // let go
  void releaseMic();
  void onReceiveInterphoneMsg(const platform::Notification& notification);
  void speakTimeIntervalGrow();
  void updateNumLabel();
  void exitCurInterphon();
  void exitInterphone();
  void backToView();

  // The title for an intercom id: "在%@对讲" with its last three characters.
  static std::string titleFor(const std::string& interphoneId);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;

  int64_t rememberRealTalk = 0;
  std::shared_ptr<UILabel> statusView;
  std::shared_ptr<UILabel> inlineNumLabel;
  std::shared_ptr<UITableView> memberListView;
  std::shared_ptr<UILabel> timeLabel;
  int64_t speakTimeInterval = 0;
  std::shared_ptr<UIButton> controlMicButton;
  int64_t controlMicBtnStatus = kIdle;
  std::string curInterphoneId;
  std::shared_ptr<platform::Timer> controlMicTimer;
  std::shared_ptr<platform::Timer> speakTimer;
  std::weak_ptr<UIViewController> backView;
  std::vector<std::shared_ptr<ECInterphoneMeetingMember>> membersArray;

 private:
  void fetchMembers();
  void takeAnswered(const ECError& error, const std::optional<std::string>& holder);
  void releaseAnswered(const ECError& error);
  void restartSpeakClock();
  void resetSpeakClock();
  void setButtonImage(const char* name, bool alsoHighlighted);
  void showErrorNotice(const ECError& error);
  bool isOwn(const ECInterphoneMeetingMember& member) const;
  void reload();

  bool exited_ = false;
};
