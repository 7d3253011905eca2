// The chat screen's message list: paging, rows and heights, the list's notifications, the edit
// menu and resending.

#include <chrono>
#include <filesystem>

#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ChatViewControllerParts.h"
#include "app/ChatRoom/ChatViewFileCell.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "app/ChatRoom/ChatViewVideoCell.h"
#include "app/ChatRoom/ChatViewVoiceCell.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"

namespace chatscreen {

double W() { return UIScreen::mainScreen()->bounds().size.width; }

}  // namespace chatscreen

namespace {

// Gives the table time to lay out new rows before the scroll asks for the last one.
constexpr auto kScrollDelay = std::chrono::milliseconds(300);
constexpr auto kLoadMoreDelay = std::chrono::seconds(1);
constexpr int64_t kSpinnerTag = 100;

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// The name is one part of the cell's reuse identifier. Types without a case share the file body's
// name, but the identifier also ends with the type number, so their cells are not mixed.
const char* bodyClassName(int64_t type) {
  switch (type) {
    case kECMessageBodyText:
      return "ECTextMessageBody";
    case kECMessageBodyVoice:
      return "ECVoiceMessageBody";
    case kECMessageBodyVideo:
      return "ECVideoMessageBody";
    case kECMessageBodyImage:
      return "ECImageMessageBody";
    case kECMessageBodyCall:
      return "ECCallMessageBody";
    default:
      return "ECFileMessageBody";
  }
}

// The cases must match those in tableViewHeightForRowAtIndexPath: a type given its own cell here
// but no case there would be measured as a file cell. Types without a case get the file cell in
// both.
std::shared_ptr<ChatViewCell> makeCell(int64_t type, bool isSender, const std::string& identifier) {
  switch (type) {
    case kECMessageBodyText:
      return std::make_shared<ChatViewTextCell>(isSender, identifier);
    case kECMessageBodyCall:
      return std::make_shared<ChatViewCallTextCell>(isSender, identifier);
    case kECMessageBodyVoice:
      return std::make_shared<ChatViewVoiceCell>(isSender, identifier);
    case kECMessageBodyImage:
      return std::make_shared<ChatViewImageCell>(isSender, identifier);
    case kECMessageBodyVideo:
      return std::make_shared<ChatViewVideoCell>(isSender, identifier);
    default:
      return std::make_shared<ChatViewFileCell>(isSender, identifier);
  }
}

// Media paths move with the documents folder between installations; a body without a display
// name takes its file's name.
void normaliseBody(ECMessage& message) {
  const int64_t type = message.bodyType();
  // A body that is not a file body, such as plain text, gives null here and is left as it is.
  auto* file = dynamic_cast<ECFileMessageBody*>(message.messageBody.get());
  if (!file) return;
  namespace fs = std::filesystem;
  if (type == kECMessageBodyVoice || type == kECMessageBodyVideo || type == kECMessageBodyImage ||
      type == kECMessageBodyFile) {
    // The last path component is kept and put under the current documents folder:
    // "/old/Documents/a.amr" becomes "a.amr" in today's folder. Running this again gives the same
    // path, so repeated measuring does no harm.
    if (!file->localPath.empty()) {
      file->localPath =
          (fs::path(platform::Folders::documents()) / fs::path(file->localPath).filename())
              .string();
    }
    // The name is taken from the local path first, then the remote path, then a fixed text, so the
    // display name is not empty when both paths are.
    if (file->displayName.empty()) {
      if (!file->localPath.empty()) {
        file->displayName = fs::path(file->localPath).filename().string();
      } else if (!file->remotePath.empty()) {
        file->displayName = fs::path(file->remotePath).filename().string();
      } else {
        file->displayName = "无名字";
      }
    }
  } else {
    // For the remaining file bodies the remote name replaces the display name even when one was
    // set.
    file->displayName = fs::path(file->remotePath).filename().string();
  }
}

// Text that is not a number, or one too large for the type, makes std::stoll throw and counts as
// 0. The time line test then compares with 0 instead of failing.
int64_t timestampOf(const ECMessage& message) {
  try {
    return std::stoll(message.timestamp);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Row for the null entry that stands at the front of messageArray_ while older messages may remain
// in the database. Showing it is what starts the loading of the next page.
class ChatViewController::MarkerCell : public UITableViewCell {
 public:
  MarkerCell() : UITableViewCell(UITableViewCellStyleDefault, kMarkerCellId) {
    selectionStyle = UITableViewCellSelectionStyleNone;
    backgroundColor = UIColor::colorWithWhite(0.93, 1);
    spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    spinner->tag = kSpinnerTag;
    contentView()->addSubview(spinner);
  }
  // The spinner is centred anew at each layout, because the cell has its final width by then and
  // not in the constructor. In a content view of 320 x 44 its frame is at 150, 12.
  void layoutSubviews() override {
    UITableViewCell::layoutSubviews();
    CGRect bounds = contentView()->bounds();
    spinner->setFrame(CGRectMake(bounds.size.width / 2 - 10, bounds.size.height / 2 - 10, 20, 20));
  }
  std::shared_ptr<UIActivityIndicatorView> spinner;
};

// --- Notifications.

void ChatViewController::addObservers() {
  // Drops what is registered under this screen first, so calling addObservers again does not make
  // a handler run twice for one post.
  center().removeObserver(this);
  // The handlers hold the screen weakly: the notification center outlives it and must not keep it
  // alive. A post that arrives after the screen has gone finds nothing to lock and is dropped.
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  // Posts may come from the engine receiver's queue: every handler runs on the main thread.
  auto on = [this, self](
                const char* name,
                std::function<void(ChatViewController&, const platform::Notification&)> handler) {
    center().addObserver(
        this,
        [self, handler](const platform::Notification& note) {
          // The note is copied into the block, since the block may run after the post has
          // returned.
          auto run = [self, handler, note] {
            if (auto screen = self.lock()) handler(*screen, note);
          };
          // A post made on the main thread is handled before it returns, so its poster sees the
          // list already changed. Posts from other threads are queued.
          if (platform::DispatchQueue::main().isCurrent()) {
            run();
          } else {
            platform::DispatchQueue::main().async(std::move(run));
          }
        },
        name);
  };
  on(DeviceDelegateHelper::kMessageChanged, [](ChatViewController& s, const auto& note) {
    auto* message = note.template objectAs<std::shared_ptr<ECMessage>>();
    // A null message must not get through: refreshTableView takes null as the order to reload the
    // whole list from the database.
    if (message && *message) s.refreshTableView(*message);
  });
  on(DeviceDelegateHelper::kRecordingAmplitude, [](ChatViewController& s, const auto& note) {
    if (auto* level = note.template objectAs<double>()) s.recordingAmplitude(*level);
  });
  on(UIKeyboardWillChangeFrameNotification,
     [](ChatViewController& s, const auto& note) { s.keyboardWillChangeFrame(note); });
  on(DeviceChatHelper::kSendMessageCompletionNotification,
     [](ChatViewController& s, const auto& note) { s.sendMessageCompletion(note); });
  on(DeviceDBHelper::kDeleteLocalSessionMessageNotification,
     [](ChatViewController& s, const auto& note) { s.clearMessageArray(note); });
  on(DeviceChatHelper::kDownloadMessageCompletionNotification,
     [](ChatViewController& s, const auto& note) { s.downloadMediaAttachFileCompletion(note); });
  on(DeviceDelegateHelper::kReceiveMessageDelete,
     [](ChatViewController& s, const auto& note) { s.ReceiveMessageDelete(note); });
  on(kScrollTableNotification, [](ChatViewController& s, const auto&) { s.scrollTableView(); });
  on(kRefreshMoreDataNotification, [](ChatViewController& s, const auto&) { s.loadMoreMessage(); });
}

void ChatViewController::removeObserver(const char* name) { center().removeObserver(this, name); }

// The block posts a notification and captures no screen, so nothing is kept alive during the
// delay, and a screen that has closed meanwhile is not touched.
void ChatViewController::postScrollTableLater() {
  platform::DispatchQueue::main().after(
      kScrollDelay, [] { center().postNotificationName(kScrollTableNotification); });
}

// --- Content.

void ChatViewController::refreshTableView(const std::shared_ptr<ECMessage>& message) {
  // Null means start over with the newest page from the database. A message means add that one to
  // the end, without reading the database.
  if (!message) {
    messageArray_.clear();
    cellHeights_.clear();
    auto page = DeviceDBHelper::sharedInstance().getLatestHundredMessageOfSessionId(sessionId_,
                                                                                    int(kPageSize));
    // A full page means older messages may exist, so the null marker goes in front. If the session
    // held exactly one page, loadMoreMessage later gets a short page and takes the marker away.
    if (int64_t(page.size()) == kPageSize) messageArray_.push_back(nullptr);
    messageArray_.insert(messageArray_.end(), page.begin(), page.end());
    tableView_->reloadData();
    if (!messageArray_.empty()) postScrollTableLater();
    return;
  }
  // The notification reaches the screen for messages of other chats too, and those are not listed
  // here.
  if (message->sessionId != sessionId_) return;
  center().postNotificationName(DeviceDBHelper::kMainViewDidAppearNotification);
  appendMessage(message);
  postScrollTableLater();
}

// The array grows before the table is told, because the table checks its row count against the
// data source during the insert. With five entries the new message is at index 5, the new size
// less one.
void ChatViewController::appendMessage(const std::shared_ptr<ECMessage>& message) {
  messageArray_.push_back(message);
  tableView_->insertRowsAtIndexPaths(
      {NSIndexPath::indexPathForRow(int64_t(messageArray_.size()) - 1, 0)},
      UITableViewRowAnimationNone);
}

// Called whenever the marker row is built, so several posts may be pending at once.
// loadMoreMessage looks for the marker each time and ignores a post that comes after it has gone.
void ChatViewController::scheduleLoadMore() {
  platform::DispatchQueue::main().after(
      kLoadMoreDelay, [] { center().postNotificationName(kRefreshMoreDataNotification); });
}

void ChatViewController::loadMoreMessage() {
  // A front entry that is a message means the marker has been removed and there is nothing older
  // to load.
  if (messageArray_.empty() || messageArray_.front()) return;
  // The marker stands alone, for instance after the messages below it were deleted. There is no
  // message to page back from, so the marker goes.
  if (messageArray_.size() < 2) {
    messageArray_.erase(messageArray_.begin());
    tableView_->reloadData();
    return;
  }
  // Index 0 is the marker, so the oldest loaded message is at 1. Its timestamp and id tell the
  // database where the next page ends.
  const std::shared_ptr<ECMessage> oldest = messageArray_[1];
  // Messages of the same millisecond stored before the oldest shown one come too.
  auto page = DeviceDBHelper::sharedInstance().getMessageOfSessionId(
      sessionId_, oldest->timestamp, int(kPageSize), oldest->messageId);
  // Height and offset are read before the reload, as both are needed to restore the reading
  // position afterwards.
  const double h0 = tableView_->contentSize.height;
  const double y0 = tableView_->contentOffset().y;
  // The page goes between the marker and the oldest shown message, in the order the database
  // returned it. The marker thus stays at index 0, where the other methods look for it.
  messageArray_.insert(messageArray_.begin() + 1, page.begin(), page.end());
  // Fewer messages than asked for means the session's beginning is reached. Without the marker no
  // further load is scheduled.
  if (int64_t(page.size()) < kPageSize) messageArray_.erase(messageArray_.begin());
  tableView_->reloadData();
  // Keeps the distance from the bottom of the content, so the rows being read do not jump. With a
  // height of 1000 and offset 0 before, and 1800 after, the new offset is 1800 - (1000 - 0) = 800,
  // exactly the height added above.
  tableView_->setContentOffset(CGPointMake(0, tableView_->contentSize.height - (h0 - y0)));
}

void ChatViewController::scrollTableView() {
  // An empty list would give row -1 below. The delayed scroll can meet one when the session was
  // cleared in the meantime.
  if (!tableView_ || messageArray_.empty()) return;
  tableView_->scrollToRowAtIndexPath(
      NSIndexPath::indexPathForRow(int64_t(messageArray_.size()) - 1, 0),
      UITableViewScrollPositionBottom, true);
}

void ChatViewController::scrollViewToBottom(bool /*animated*/) {
  const double height = tableView_->bounds().size.height;
  // Content shorter than the table stays at the top, since the offset would be negative. With
  // content of 900 in a table of 500 the offset becomes 400.
  if (tableView_->contentSize.height > height) {
    tableView_->setContentOffset(CGPointMake(0, tableView_->contentSize.height - height), true);
  }
}

void ChatViewController::scrollViewtobottom() { scrollViewToBottom(/*animated=*/true); }

// Searches from the newest entry back, as sends and downloads mostly concern recent messages. The
// null marker is passed over, so a returned index refers to a real message.
std::optional<size_t> ChatViewController::findMessage(const std::string& messageId) const {
  for (size_t i = messageArray_.size(); i-- > 0;) {
    if (messageArray_[i] && messageArray_[i]->messageId == messageId) return i;
  }
  return std::nullopt;
}

// The cached height is dropped before the reload, or the table would give the changed message its
// old height. The index must lie within messageArray_, because it is not checked here.
void ChatViewController::reloadRow(size_t index) {
  if (messageArray_[index]) cellHeights_.erase(messageArray_[index]);
  tableView_->reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(int64_t(index), 0)},
                                     UITableViewRowAnimationNone);
}

void ChatViewController::sendMessageCompletion(const platform::Notification& notification) {
  auto* message =
      notification.userInfoValue<std::shared_ptr<ECMessage>>(DeviceChatHelper::kMessageKey);
  if (!message || !*message || (*message)->sessionId != sessionId_) return;
  auto index = findMessage((*message)->messageId);
  if (!index) return;
  // The state is copied into the listed object, which may be a different object from the one in
  // the notification, and the row is then drawn again from it.
  messageArray_[*index]->messageState = (*message)->messageState;
  reloadRow(*index);
}

void ChatViewController::downloadMediaAttachFileCompletion(
    const platform::Notification& notification) {
  auto* error = notification.userInfoValue<ECError>(DeviceChatHelper::kErrorKey);
  auto* message =
      notification.userInfoValue<std::shared_ptr<ECMessage>>(DeviceChatHelper::kMessageKey);
  // Handles a picture whose tap found its download already running. It comes before the test for
  // success, so a failed download also removes the spinner and shows its notice.
  if (error && message && *message && !awaitedPicture_.empty() &&
      (*message)->messageId == awaitedPicture_) {
    // Cleared before the viewer opens, so a second notification for the same message does not open
    // another.
    awaitedPicture_.clear();
    if (auto* body = dynamic_cast<ECFileMessageBody*>((*message)->messageBody.get())) {
      pictureFetched(*error, *body);
    } else {
      hideProgress();
    }
  }
  // From here on a successful download is required: a failed one leaves the listed message as it
  // was.
  if (!error || error->errorCode != 200 || !message || !*message) return;
  auto index = findMessage((*message)->messageId);
  if (!index) return;
  // The list takes over the notification's object, so later comparisons by pointer, as in
  // reloadMessage, are against this one.
  messageArray_[*index] = *message;
  reloadRow(*index);
}

void ChatViewController::ReceiveMessageDelete(const platform::Notification& notification) {
  auto* msgid = notification.userInfoValue<std::string>("msgid");
  auto* session = notification.userInfoValue<std::string>("sessionid");
  if (!msgid || !session || *session != sessionId_) return;
  auto index = findMessage(*msgid);
  if (!index) return;
  // The row stays in the list and the body loses its local path, so the redrawn cell no longer
  // finds a file there. Bodies without a file are just redrawn.
  if (auto* file = dynamic_cast<ECFileMessageBody*>(messageArray_[*index]->messageBody.get())) {
    file->localPath.clear();
  }
  reloadRow(*index);
}

void ChatViewController::clearMessageArray(const platform::Notification& notification) {
  auto* session = notification.objectAs<std::string>();
  // The notification carries the id of the session that was emptied. Chats showing another session
  // keep their rows.
  if (!session || *session != sessionId_) return;
  messageArray_.clear();
  cellHeights_.clear();
  tableView_->reloadData();
}

// --- Rows.

int64_t ChatViewController::tableViewNumberOfRowsInSection(UITableView& /*tableView*/,
                                                           int64_t /*section*/) {
  // Counts the marker too, so row numbers and indexes into messageArray_ are the same everywhere
  // in this class.
  return int64_t(messageArray_.size());
}

std::shared_ptr<UITableViewCell> ChatViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  const auto& message = messageArray_.at(size_t(indexPath.row));
  if (!message) {
    auto cell = std::dynamic_pointer_cast<MarkerCell>(
        tableView.dequeueReusableCellWithIdentifier(kMarkerCellId));
    if (!cell) cell = std::make_shared<MarkerCell>();
    // Started for a reused marker cell as well as a new one.
    cell->spinner->startAnimating();
    // The load comes later through a notification, so the list does not change while the table is
    // still asking for its cells.
    scheduleLoadMore();
    return cell;
  }
  // Every state other than received, such as sending or failed, puts the message on the sender's
  // side.
  const bool received = message->messageState == kECMessageStateReceived;
  const int64_t type = message->bodyType();
  // Side and type are both in the identifier, for example "isreceiver_ECTextMessageBody_" and the
  // type number. A reused cell therefore already has the right class and layout and just needs new
  // data.
  const std::string identifier = std::string(received ? "isreceiver" : "issender") + "_" +
                                 bodyClassName(type) + "_" + std::to_string(type);
  auto cell = std::dynamic_pointer_cast<ChatViewCell>(
      tableView.dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    cell = makeCell(type, !received, identifier);
    auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
    // Attached when the cell is made and kept through reuse; adding it on every call would stack
    // recognizers on one bubble. The screen is held weakly, as it owns the table that holds the
    // cells.
    cell->bubbleView->addGestureRecognizer(
        std::make_shared<UILongPressGestureRecognizer>([self](UIGestureRecognizer& press) {
          if (auto screen = self.lock()) screen->cellHandleLongPress(press);
        }));
  }
  cell->bubbleViewWithData(message);
  return cell;
}

// The decision is stored with the message and then reused, so a row's height does not change with
// its neighbours. A message that was first when loaded keeps its time line after older ones arrive
// above it.
bool ChatViewController::showsTimeLine(size_t index) {
  const auto& message = messageArray_[index];
  bool show;
  // The first row, or the one just below the marker, has no loaded message to compare with. It
  // shows its time and overwrites whatever was stored.
  if (index == 0 || !messageArray_[index - 1]) {
    show = true;
  } else if (auto known = ChatMessageFlags::find(message, ChatMessageFlags::kMessageShowTimeKey)) {
    return *known;
  } else {
    // The gap must be greater than kTimeLineGapMs; one exactly as long shows no time line.
    show = timestampOf(*message) - timestampOf(*messageArray_[index - 1]) > kTimeLineGapMs;
  }
  ChatMessageFlags::setValue(message, ChatMessageFlags::kMessageShowTimeKey, show);
  return show;
}

// Adds the extras around the bubble to the cell's own height. A received group message measured at
// 60, with a time line, takes 30 + 60 + 15 = 105, and 115 as the last row on a screen 375 wide.
CGFloat ChatViewController::tableViewHeightForRowAtIndexPath(UITableView& /*tableView*/,
                                                             const NSIndexPath& indexPath) {
  const size_t index = size_t(indexPath.row);
  const auto& message = messageArray_.at(index);
  if (!message) return 44;
  const bool timeLine = showsTimeLine(index);
  // The cell's own height alone is cached. Time line, group name and bottom margin depend on
  // position and state, so they are added on each call.
  auto cached = cellHeights_.find(message);
  if (cached == cellHeights_.end()) {
    // Paths are put right before measuring, because the media cells measure from the message. This
    // happens again whenever reloadRow has dropped the cached height.
    normaliseBody(*message);
    double measured;
    switch (message->bodyType()) {
      case kECMessageBodyText:
        measured = ChatViewTextCell::getHightOfCellViewWith(message->messageBody.get());
        break;
      case kECMessageBodyCall:
        measured = ChatViewCallTextCell::getHightOfCellViewWith(message->messageBody.get());
        break;
      case kECMessageBodyVoice:
        measured = ChatViewVoiceCell::getHightOfCellViewWith(*message);
        break;
      case kECMessageBodyImage:
        measured = ChatViewImageCell::getHightOfCellViewWith(*message);
        break;
      case kECMessageBodyVideo:
        measured = ChatViewVideoCell::getHightOfCellViewWith(*message);
        break;
      default:
        measured = ChatViewFileCell::getHightOfCellViewWith(*message);
    }
    // The key is the message object, so an object put in place of another is measured afresh.
    cached = cellHeights_.emplace(message, measured).first;
  }
  const double cellHeight = cached->second;
  const bool groupName = message->messageState == kECMessageStateReceived && message->isGroup;
  const bool last = index + 1 == messageArray_.size();
  return (timeLine ? 30 : 0) + cellHeight + (groupName ? 15 : 0) +
         (last ? 10 * chatscreen::W() / 375 : 0);
}

// --- Edit menu.

void ChatViewController::cellHandleLongPress(UIGestureRecognizer& recognizer) {
  // The recognizer reports again while the finger moves and when it lifts. Acting on the beginning
  // alone opens the menu once per press.
  if (recognizer.state() != UIGestureRecognizerStateBegan) return;
  auto indexPath = tableView_->indexPathForRowAtPoint(recognizer.locationInView(tableView_.get()));
  if (!indexPath) return;
  longPressRowForTest(indexPath->row);
}

void ChatViewController::longPressRowForTest(int64_t row) {
  // A row that is off screen has no cell, and the marker's cell is not a ChatViewCell, so neither
  // opens a menu.
  auto cell = std::dynamic_pointer_cast<ChatViewCell>(
      tableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  if (!cell) return;
  // The edit menu belongs to the first responder, so the cell has to become it before the menu is
  // shown.
  cell->becomeFirstResponder();
  // Menu actions take no arguments; they find their message through this index.
  longPressIndex_ = size_t(row);
  showMenu(*cell->bubbleView, cell->displayMessage ? cell->displayMessage->bodyType() : int64_t{0});
}

void ChatViewController::showMenu(UIView& bubble, int64_t bodyType) {
  auto& menu = UIMenuController::sharedMenuController();
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  auto item = [self](const char* title, void (ChatViewController::*action)()) {
    return std::make_shared<UIMenuItem>(title, [self, action] {
      if (auto screen = self.lock()) ((*screen).*action)();
    });
  };
  // The menu controller is shared by the whole app, so items left by an earlier press are removed
  // first.
  menu.menuItems.clear();
  if (bodyType == kECMessageBodyText) {
    menu.menuItems.push_back(item("复制", &ChatViewController::copyMenuAction));
  }
  menu.menuItems.push_back(item("删除", &ChatViewController::deleteMenuAction));
  // The bubble's frame is in its superview's coordinates, so the superview is passed along with
  // it.
  if (auto superview = bubble.superview()) menu.setTargetRect(bubble.frame(), superview);
  menu.setMenuVisible(true, true);
}

void ChatViewController::copyMenuAction() {
  UIMenuController::sharedMenuController().menuItems.clear();
  // The list may have become shorter while the menu was open, so the index is checked again before
  // use.
  if (longPressIndex_ && *longPressIndex_ < messageArray_.size()) {
    const auto& message = messageArray_[*longPressIndex_];
    if (auto* text =
            message ? dynamic_cast<ECTextMessageBody*>(message->messageBody.get()) : nullptr) {
      UIPasteboard::generalPasteboard()->string = text->text;
    }
  }
  longPressIndex_.reset();
}

void ChatViewController::deleteMenuAction() {
  UIMenuController::sharedMenuController().menuItems.clear();
  if (longPressIndex_ && *longPressIndex_ < messageArray_.size() &&
      messageArray_[*longPressIndex_]) {
    deleteMessageAt(*longPressIndex_);
  }
  longPressIndex_.reset();
}

void ChatViewController::deleteMessageAt(size_t index) {
  // Holds its own reference, since erasing the array entry below would leave a plain reference
  // dangling.
  const std::shared_ptr<ECMessage> message = messageArray_[index];
  // Playback ends without reloading the table, because the row is about to be removed and the
  // array has not changed yet.
  if (message && message == playVoiceMessage_) stopVoicePlayback(/*reloadTable=*/false);
  // The last message also determines what the session row shows, so its deletion goes through the
  // facade with the message before it. Deleting any other touches the message store directly.
  if (index + 1 == messageArray_.size()) {
    // With no loaded message before it, the facade rebuilds the session from the newest message
    // still stored, so the session row stays while older messages remain.
    std::shared_ptr<ECMessage> previous = index > 0 ? messageArray_[index - 1] : nullptr;
    DeviceDBHelper::sharedInstance().deleteMessage(*message, previous);
  } else {
    IMMsgDBAccess::sharedInstance().deleteMessage(message->messageId, sessionId_);
  }
  cellHeights_.erase(message);
  // The array entry goes before the table is told, so that its row count agrees with the deletion.
  messageArray_.erase(messageArray_.begin() + std::ptrdiff_t(index));
  tableView_->deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(int64_t(index), 0)},
                                     UITableViewRowAnimationFade);
}

// --- Cell events and resending.

void ChatViewController::dispatchCustomEventWithName(const std::string& name,
                                                     const platform::UserInfo& userInfo) {
  // The resend event carries the cell rather than the message, so it is handled before the lookup
  // of the message key below.
  if (name == UIResponderCustom::kChatViewCellResendEvent) {
    auto it = userInfo.find(UIResponderCustom::kTableCellKey);
    if (it == userInfo.end()) return;
    std::shared_ptr<ChatViewCell> cell;
    // The pointer form of any_cast gives null for another type instead of throwing. It needs the
    // exact type, so the sender must store a shared_ptr to ChatViewCell and not to a derived cell.
    if (auto* held = std::any_cast<std::shared_ptr<ChatViewCell>>(&it->second)) cell = *held;
    if (cell && cell->displayMessage) showResendAlert(cell->displayMessage);
    return;
  }
  auto found = userInfo.find(UIResponderCustom::kECMessageKey);
  if (found == userInfo.end()) return;
  auto* held = std::any_cast<std::shared_ptr<ECMessage>>(&found->second);
  if (!held || !*held) return;
  if (name == UIResponderCustom::kChatViewVoiceCellBubbleViewEvent) {
    voiceCellBubbleViewTap(*held);
  } else if (name == UIResponderCustom::kChatViewImageCellBubbleViewEvent) {
    imageCellBubbleViewTap(*held);
  } else if (name == UIResponderCustom::kChatViewVideoCellBubbleViewEvent) {
    videoCellPlayVideoTap(*held);
  } else if (name == UIResponderCustom::kChatViewFileCellBubbleViewEvent) {
    fileCellBubbleViewTap(*held);
  }
}

void ChatViewController::showResendAlert(const std::shared_ptr<ECMessage>& message) {
  // The alert reports just a button index, so the message waits here for the answer.
  resendMessage_ = message;
  auto alert = std::make_shared<UIAlertView>(
      "", "重发该消息？", std::weak_ptr<UIAlertViewDelegate>(sharedAs<ChatViewController>()),
      std::string("取消"), std::vector<std::string>{"重发"});
  alert->tag = kResendAlertTag;
  alert->show();
}

void ChatViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                       int64_t buttonIndex) {
  // The tag picks out the resend alert from any other alert that has this screen as its delegate.
  if (alertView.tag != kResendAlertTag || buttonIndex == alertView.cancelButtonIndex()) return;
  // Moving leaves resendMessage_ empty, so a second report from the alert resends nothing.
  std::shared_ptr<ECMessage> message = std::move(resendMessage_);
  if (!message) return;
  // Taken out and added again at the end, the message moves to the bottom and is still listed
  // once. Several rows shift, so the whole table is reloaded.
  std::erase(messageArray_, message);
  DeviceChatHelper::sharedInstance()->resendMessage(message);
  messageArray_.push_back(message);
  tableView_->reloadData();
}
