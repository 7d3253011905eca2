#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/feed/ShouYe.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/UserInformation.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextView.h"

class CommentDetailModel;
class CommentModel;
class NSAttributedString;
class UIButton;
class UIGestureRecognizer;
class UIImageView;
class UILabel;
class UITextView;
class UIView;
namespace platform {
class AVPlayer;
class HTTPClient;
class AVPlayerItem;
struct Notification;
class Timer;
}  // namespace platform

// The screen of one photo: the picture with its description and voice caption, the author, the
// likes and five emoji reactions, the comment count, a menu, and the threaded comments with a
// composer. The opener sets `picId` (and optionally the flags and blocks below) and pushes it; on
// every disappearance a set `block` gets {"DianZanUSAFreind": liked, "locationUSAFreind":
// `selectLocation`}. Main thread only; create with std::make_shared.
class PicDetailsViewController : public BaseViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate,
                                 public UITextViewDelegate {
 public:
  static constexpr const char* kTitle = "照片详情";
  static constexpr const char* kPhotoPath = "userPic/queryById.do";
  static constexpr const char* kCommentPagePath = "userPicComment/queryPageByPicId.do";
  static constexpr const char* kSendPath = "userPicComment/save.do";
  static constexpr const char* kDeleteCommentPath = "userPicComment/deleteByCommentId.do";
  static constexpr const char* kDeletePhotoPath = "userPic/deletePic.do";
  static constexpr const char* kLikePath = "userPicLike/save.do";
  static constexpr const char* kReactionPath = "userPicLike/update.do";
  static constexpr const char* kUserCardPath = "userLike/queryLike.do";
  static constexpr int64_t kPageSize = 10;
  static constexpr double kBarHeight = 49;  // the composer bar, not scaled
  static constexpr double kTopHeight = 64;  // status and navigation bars, not scaled
  static constexpr double kActionBarHeight = 126;
  static constexpr size_t kMaxCommentUnits = 140;  // UTF-16 code units

  // View tags.
  static constexpr int64_t kActionBarTag = 6666;
  static constexpr int64_t kPinnedBarTag = 8888;
  static constexpr int64_t kBarRowTag = 5555;
  static constexpr int64_t kLikeButtonTag = 4;
  static constexpr int64_t kLikeIconTag = 333;
  static constexpr int64_t kLikeCountTag = 444;
  static constexpr int64_t kCommentButtonTag = 100123;
  static constexpr int64_t kCommentCountTag = 555;
  static constexpr int64_t kSummaryIconTag = 430;   // 430 ... 432
  static constexpr int64_t kSummaryLabelTag = 450;  // 450 ... 452
  static constexpr int64_t kPanelButtonTag = 40;    // 40 ... 44
  static constexpr int64_t kPopupButtonTag = 1020;  // 1020 "回复", 1021 "复制", 1022 "取消"

  PicDetailsViewController();
  ~PicDetailsViewController() override;

  // Set by the opener before the screen shows.
  nlohmann::json picId;                 // the photo's id (a number)
  bool isHeadClick = false;             // the opener is the author's page: the head does nothing
  bool isTableViewUpConoffest = false;  // opened for commenting: the photo is scrolled away
  std::function<void()> block1;         // called after the user deleted the photo, before popping

  std::shared_ptr<UIButton> voiceButton;
  std::shared_ptr<UILabel> voiceLabel;
  std::shared_ptr<platform::AVPlayer> player;
  std::shared_ptr<platform::AVPlayerItem> playerItem;
  std::shared_ptr<platform::Timer> timer;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(UITableView& tableView,
                                      const NSIndexPath& indexPath) override;
  void tableViewCommitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style,
                                   const NSIndexPath& indexPath) override;

  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  // UITextViewDelegate
  bool textViewShouldBeginEditing(UITextView& textView) override;
  bool textViewShouldChangeTextInRange(UITextView& textView, NSRange range,
                                       const std::string& text) override;
  void textViewDidChange(UITextView& textView) override;

  // The reaction summary's texts: a count, shortened to thousands ("k") and millions ("m").
  static std::string returnExpressionNumber(int64_t n);
  // Whether at most three of the five counts are in use.
  static bool isSmall(const std::array<int64_t, 5>& counts);
  // The kinds "1" ... "5", most frequent first (ties settled by the exchange order).
  static std::vector<std::string> returnSmallExpressionrank(const std::array<int64_t, 5>& counts);
  // The kinds in use, in kind order, each with its count.
  static std::vector<std::pair<std::string, int64_t>> returnSmallExpressiontypeRank(
      const std::array<int64_t, 5>& counts);
  // A reply's name line "A 回复 B" and where its " 回复" starts (in UTF-16 units).
  struct ReplyLine {
    std::string text;
    size_t grey = 0;  // start of the three-unit " 回复"
  };
  static ReplyLine replyLine(const nlohmann::json& writer, const nlohmann::json& answered);
  // The file a photo's voice caption is saved to: a name made of the photo's id alone.
  static std::string voiceCaptionFileName(std::string_view picId);
  // Downloads a voice caption into its photo's file in the documents folder, replacing the last
  // download; `done` gets the file, or nothing when the download failed or came empty.
  static void downloadVoiceCaption(platform::HTTPClient& client, const std::string& url,
                                   std::string_view picId,
                                   std::function<void(std::optional<std::string> file)> done);

  // The load sequence, and the table built once both first replies are in.
  void tableViewData();
  void tableView();
  void tableViewHeard();
  std::shared_ptr<UIView> createHeaderView();
  void keyboardUp(const platform::Notification& notification);
  void keyboardDown(const platform::Notification& notification);

  // Likes and reactions.
  void picTapAction();
  void tap();
  void longG(UIGestureRecognizer& recognizer);
  void expressionButtonClick(UIButton& sender);
  void removeExpression();

  // Voice caption.
  void voiceClick(UIButton& sender);
  void timerChange();
  void moviePlayDidEnd(const platform::Notification& notification);

  // Menu and author.
  void juBaoAction();
  void headClickAction1();

  // Comments.
  void pullUpRefresh();
  void createTanChuKuangWithIndexPathRows(int64_t row, int64_t section, const std::string& name,
                                          const std::string& content);
  void buttonClick(UIButton& sender);
  void cancelButtonClick();
  void smallCardButtonClick(UIButton& sender);

  // Composer.
  void pingLun122();
  void createNoHaveLabelWithNSString(const std::string& text);
  void sendClickButton();

 protected:
  // One row of a section: the comment (row 0), a reply, or the more row.
  struct Row {
    enum Kind { kComment, kReply, kMore } kind = kComment;
    std::shared_ptr<CommentModel> comment;
    std::shared_ptr<CommentDetailModel> reply;  // kReply only
  };
  Row rowAt(const NSIndexPath& indexPath) const;
  bool isOpen(int64_t section) const;
  std::array<int64_t, 5> expressionCounts() const;
  // The action bar the like and reaction updates go to: the pinned copy past the photo, else the
  // first section's header.
  std::shared_ptr<UIView> chosenBar();
  void layoutLike(double labelX);
  void rebuildSummary(UIView& bar);
  void createSmallLabelWithView(UIView& row, UILabel& countLabel, UIButton& commentButton);
  void like(bool withHint);
  void showLongPressHint();
  void openUserCard(const std::shared_ptr<UserInformation>& person);
  void downLoadRerod(std::function<void(std::optional<std::string> file)> done,
                     const std::string& url);
  void resetComposer();
  // The photo reply's "rows" into the screen's state, and a comment page's "rows" appended.
  void readPhoto(const nlohmann::json& rows);
  void appendComments(const nlohmann::json& rows);
  void joinLoad();
  void loadCommentPage(int64_t page, bool pullUp);
  void deleteItem(const std::shared_ptr<CommentModel>& comment,
                  const std::shared_ptr<CommentDetailModel>& reply);
  void blockAuthor();
  void deletePhoto();

  std::shared_ptr<ShouYe> _pic;
  std::shared_ptr<UserInformation> _user;
  bool _isDianZan = false;
  int64_t _expression = 0;
  int64_t _expression1 = 0;
  int64_t _expression2 = 0;
  int64_t _expression3 = 0;
  int64_t _expression4 = 0;
  int64_t _expression5 = 0;
  int64_t _commentCount = 0;
  int64_t _page = 1;
  std::vector<std::shared_ptr<CommentModel>> _commentArray;
  std::map<std::string, std::string> _isOpen;
  std::shared_ptr<UITableView> _tableView;
  std::shared_ptr<UIImageView> _picImage;
  std::shared_ptr<UILabel> _desPicLabel;
  int64_t _totalTime = 0;
  std::shared_ptr<UIView> _vi;
  std::shared_ptr<UITextView> _textField;
  std::shared_ptr<UILabel> _noLabel;
  std::shared_ptr<UIButton> _biaoQingButton;
  bool _isFirstPing = true;
  int64_t _isReplyPhoto = -1;
  int64_t _indexPathSection = 0;
  int64_t _indexPatRows = 0;
  int64_t _chooseRow = 0;
  int64_t _chooseSection = 0;
  std::string _chooseName;
  std::string _chooseContent;
  std::shared_ptr<UIButton> _blackButton;
  std::shared_ptr<UIView> _bgView;
  int64_t _isFirstMake = 0;
  std::shared_ptr<UIButton> _expressionBgButton;
  std::shared_ptr<UIImageView> _expressionBgView;

  // The reply target and the popup's choice as items, so that a change of the list meanwhile
  // neither misfiles a reply nor deletes another row.
  std::shared_ptr<CommentModel> replyComment_;
  std::shared_ptr<CommentDetailModel> replyTo_;
  std::shared_ptr<CommentModel> chosenComment_;
  std::shared_ptr<CommentDetailModel> chosenReply_;
  int joined_ = 0;
  bool built_ = false;
  bool downloading_ = false;
  std::shared_ptr<platform::HTTPClient> downloader_;
  double panelStartY_ = 0;  // where the reaction panel opened from
  // A comment's or reply's text height at a width, measured once for the row's height and its
  // cell; keyed by the item, checked against its text.
  struct Measured {
    double width = -1;
    std::string text;
    double height = 0;
  };
  double textHeight(const void* item, const nlohmann::json& content, double width);
  std::map<const void*, Measured> measured_;
};
