/*
 * Drives the application from a text script, acting on the key window as a person would and
 * checking what the screen, the sound and the network show. parse turns the text into steps; start
 * sets a repeating timer whose poll attempts the current step until it is done, fails or runs out
 * of time. Network and picker answers arrive between polls in shared optionals that callbacks hold
 * weakly, and poll drops these when a step is done. Fingers held down, spoken samples and the
 * sound mark outlive a step, since later steps build on them. The run ends in finish, which hands
 * a status to the callback given to start.
 */
#include "apps/palvor/ScriptRunner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/SessionViewCell.h"
#include "app/feed/USAFreindViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BookingAnswer.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "apps/palvor/ScriptAudio.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/media/PlayedSounds.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/net/ABAddressBook.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/PushClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/MissingPictures.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {

using platform::uikit::TestUser;
using Clock = std::chrono::steady_clock;

// A step that is not met yet is attempted again at this pace, up to fifty times a second, so an
// attempt has to return quickly and has to bear being repeated.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr double kSnapshotScale = 2;

// Splits a line at spaces and tabs that lie outside double quotes. The quotes themselves are
// dropped and may open inside a word: a"b c"d gives the one word ab cd. A quote cannot be escaped,
// so no word can contain one. An odd number of quotes sets ok to false.
std::vector<std::string> splitWords(const std::string& line, bool* ok) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word even when nothing follows inside it, so "" gives an empty word
      // instead of vanishing from the line.
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      // The flag decides, not the word's length: a run of blanks adds nothing, while an empty
      // quoted word is kept.
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The last word has no blank after it to close it, so it is added here.
  if (inWord) words.push_back(word);
  *ok = !quoted;
  return words;
}

// The loopback store's test route that moves its clock.
constexpr const char* kMoveClockPath = "testbed/moveClock.do";

// Reads a whole number and insists that the entire text is used: -3 gives -3, while 12a, 1.5, +5,
// an empty text and a value beyond 64 bits all give none.
std::optional<int64_t> number(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The same strictness for a decimal number: 0.5 and 1e3 are read, while 5s and an empty text give
// none.
std::optional<double> decimal(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The sound steps: the device's rate, the microphone's tone, and what counts as heard or quiet.
constexpr double kDeviceRate = platform::media::VirtualAudioDevice::kSoundRate;
constexpr double kToneAmplitude = 8000;
// A share of the wanted pitch, not a number of hertz: for 440 Hz it allows 2.2 Hz, so 437.8 to
// 442.2 passes.
constexpr double kPitchTolerance = 0.005;
// Held against the quietest tenth of the second, so a loud tone with a gap in it does not pass as
// heard.
constexpr double kHeardFloorDbfs = -30;
// Held against the level of the whole second. A steady sound at -40 lies between this and the
// heard floor, so it meets neither hear nor quiet.
constexpr double kQuietCeilingDbfs = -50;
// The call manager's audio processing types of echo control and noise suppression.
constexpr int64_t kEchoControlType = 1;
constexpr int64_t kNoiseSuppressionType = 2;
// Several tones heard at once: each above this level, and a tone that must be absent this far
// below the weakest of them.
constexpr double kToneFloorDbfs = -40;
// With the weakest wanted tone at -20 dBFS, a tone that must be absent has to measure below -50.
constexpr double kAbsentMarginDb = 30;
// How far either side of a tone its component is looked for.
constexpr double kToneSearchSpan = 0.01;

// The last second the virtual speaker played; empty while it has played less.
std::vector<int16_t> lastSecondPlayed() {
  std::vector<int16_t> played = platform::media::VirtualAudioDevice::shared().played();
  const size_t second = static_cast<size_t>(kDeviceRate);
  // Callers take the empty result as not yet and wait. Without this, quiet could be met merely
  // because the speaker has hardly played.
  if (played.size() < second) return {};
  played.erase(played.begin(), played.end() - static_cast<std::ptrdiff_t>(second));
  return played;
}

// "440" or "440,660,880": positive pitches, or none.
std::vector<double> pitchesOf(const std::string& word) {
  // For 440,660 the first pass reads up to the comma at 3 and goes on at 4; the second reads to
  // the end at 7 and sets the position to 8, which ends the loop.
  std::vector<double> pitches;
  size_t at = 0;
  // The end position itself still gets a pass, so that an empty word or a trailing comma yields an
  // empty piece, which decimal refuses: 440, gives no pitches at all.
  while (at <= word.size()) {
    // Without a further comma, find answers npos; the minimum turns that into the end of the word,
    // so the last piece is read and the next position lies past the end.
    const size_t comma = std::min(word.find(',', at), word.size());
    const std::optional<double> hz = decimal(word.substr(at, comma - at));
    // One bad piece discards the pitches read before it, so callers see a mistyped list as empty
    // and can report the usage.
    if (!hz || *hz <= 0) return {};
    pitches.push_back(*hz);
    at = comma + 1;
  }
  return pitches;
}

// #100 gives 100. A lone # or a word such as #abc gives none, and callers then take the word as
// text.
std::optional<int64_t> tagOf(const std::string& word) {
  if (word.size() < 2 || word[0] != '#') return std::nullopt;
  return number(word.substr(1));
}

// The views a person sees in the key window, depth first in drawing order.
void visitVisible(UIView& view, const std::function<void(UIView&)>& visitor) {
  // A hidden or fully transparent view cuts off everything inside it, whatever its subviews say of
  // themselves.
  if (view.hidden || view.alpha <= 0) return;
  visitor(view);
  // Walks over a copy of the list, which keeps the subviews alive and the loop valid even if a
  // visitor changes the hierarchy.
  for (const auto& subview : std::vector<std::shared_ptr<UIView>>(view.subviews())) {
    visitVisible(*subview, visitor);
  }
}

// Compares the whole text, where showsText accepts a part of it. The walk goes on inside a button
// that matched, so a label within it showing the same words is listed after the button.
std::vector<std::shared_ptr<UIView>> viewsShowing(UIWindow& window, const std::string& text) {
  std::vector<std::shared_ptr<UIView>> found;
  visitVisible(window, [&](UIView& view) {
    if (auto* button = dynamic_cast<UIButton*>(&view); button && button->currentTitle() == text) {
      found.push_back(view.sharedAs<UIView>());
    } else if (auto* label = dynamic_cast<UILabel*>(&view); label && label->text() == text) {
      found.push_back(view.sharedAs<UIView>());
    } else if (auto* editor = dynamic_cast<UITextView*>(&view); editor && editor->text() == text) {
      found.push_back(view.sharedAs<UIView>());  // a prompt written into the text view itself
    }
  });
  return found;
}

// What a step's target names, in drawing order (the top-most last): "#TAG" the views tagged
// TAG, "@X,Y" the view a finger reaches at that window point, else the views showing the text.
// The window point "@X,Y" names; none for another word (or a malformed point).
std::optional<CGPoint> pointOf(const std::string& word) {
  // Accepts whole numbers only, as in @120,300. The test for the leading @ comes before the
  // comma's position is used: past it the comma is at 1 or later, so comma - 1 cannot wrap around.
  const size_t comma = word.find(',');
  if (word.size() < 2 || word[0] != '@' || comma == std::string::npos) return std::nullopt;
  auto x = number(word.substr(1, comma - 1));
  auto y = number(word.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return CGPointMake(*x, *y);
}

// Tries the forms in the order tag, point, text. A malformed point gives nothing instead of being
// looked up as text, so a label whose words begin with @ cannot be named by them; a word like
// #abc, not being a tag, is still looked up as text.
std::vector<std::shared_ptr<UIView>> targetsOf(UIWindow& window, const std::string& word) {
  std::vector<std::shared_ptr<UIView>> found;
  if (auto tag = tagOf(word)) {
    visitVisible(window, [&](UIView& view) {
      if (view.tag == *tag) found.push_back(view.sharedAs<UIView>());
    });
    return found;
  }
  if (word.size() > 1 && word[0] == '@') {
    const std::optional<CGPoint> point = pointOf(word);
    if (!point) return found;
    // Layout that is still pending is carried out first, so the hit test works on the frames the
    // views are about to have and not on older ones.
    window.layoutIfNeeded();
    if (UIView* hit = window.hitTest(*point, nullptr)) found.push_back(hit->sharedAs<UIView>());
    return found;
  }
  return viewsShowing(window, word);
}

// Acts on the top-most target a finger reaches.
bool actOnTarget(UIWindow& window, const std::string& word,
                 const std::function<bool(UIView&)>& action) {
  auto views = targetsOf(window, word);
  // Goes from the top-most view down and stops at the first one that accepts the action. A refusal
  // leads to the view below, so an action that returns false should have left no effect behind.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if (action(**it)) return true;
  }
  return false;
}

// Gives the first match in drawing order, unlike targetsOf, whose callers prefer the last. With
// textField set, other views carrying the same tag are passed over, so a label sharing its tag
// with a field does not hide the field.
std::shared_ptr<UIView> viewTagged(UIWindow& window, int64_t tag, bool textField) {
  std::shared_ptr<UIView> found;
  visitVisible(window, [&](UIView& view) {
    if (found || view.tag != tag) return;
    if (textField && !dynamic_cast<UITextField*>(&view)) return;
    found = view.sharedAs<UIView>();
  });
  return found;
}

// A camera photo of one colour ("#RRGGBB"); null for another text.
std::shared_ptr<UIImage> photoOfColour(const std::string& text) {
  constexpr CGFloat kPhotoWidth = 640;
  constexpr CGFloat kPhotoHeight = 480;
  constexpr int kHexBase = 16;
  unsigned colour = 0;
  // The length is checked before the digits because from_chars would also accept fewer: #FFF is
  // refused here, and #12G456 below, where reading stops before the end.
  if (text.size() != 7 || text[0] != '#') return nullptr;
  auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), colour, kHexBase);
  if (error != std::errc() || end != text.data() + text.size()) return nullptr;
  // The refusals all come before this line, so each context begun is also ended.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(kPhotoWidth, kPhotoHeight), /*opaque=*/true,
                                         /*scale=*/1);
  // Moves one byte of the colour down and scales it to 0..1. For #FF8000 shift 16 gives 255/255 =
  // 1, shift 8 gives 128/255, about 0.5, and shift 0 gives 0.
  auto channel = [colour](int shift) { return ((colour >> shift) & 0xFF) / 255.0; };
  UIColor(channel(16), channel(8), channel(0), 1).setFill();
  UIRectFill(CGRectMake(0, 0, kPhotoWidth, kPhotoHeight));
  auto photo = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return photo;
}

// The enabled control a finger on the view's centre touches (the window's hit test there must
// reach the view or a view inside it); null when none.
std::shared_ptr<UIControl> controlUnderFinger(UIWindow& window, UIView& view) {
  window.layoutIfNeeded();
  const CGRect bounds = view.bounds();
  // A null target view means window coordinates, which is what the window's hit test expects.
  const CGPoint centre =
      view.convertPointToView(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), nullptr);
  UIView* hit = window.hitTest(centre, nullptr);
  // Something else lying over the centre takes the touch, so the view counts as not reached.
  if (!hit || !(hit == &view || hit->isDescendantOfView(&view))) return nullptr;
  // Climbs from the view hit, past the given view if need be, so naming a label inside a button
  // finds the button. The nearest control decides: when it is disabled the answer is null, even if
  // an enabled control encloses it.
  for (UIView* up = hit; up; up = up->superview().get()) {
    if (auto* control = dynamic_cast<UIControl*>(up)) {
      return control->isEnabled() ? control->sharedAs<UIControl>() : nullptr;
    }
  }
  return nullptr;
}

// The navigation controller presented over the tab bar (the chat module's home opens in its
// own); null without one.
std::shared_ptr<UINavigationController> presentedNavigation(UIWindow& window) {
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(window.rootViewController());
  return tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->presentedViewController())
              : nullptr;
}

// The navigation controller on screen: the one presented over the tab bar, else the selected
// tab's; null without one.
std::shared_ptr<UINavigationController> selectedNavigation(UIWindow& window) {
  // A controller of another type presented over the tab bar is passed over here, and the selected
  // tab's navigation is answered although it lies underneath.
  if (auto presented = presentedNavigation(window)) return presented;
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(window.rootViewController());
  return tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController())
              : nullptr;
}

// The chat on top of the selected tab; null without one.
std::shared_ptr<ChatViewController> topChat(UIWindow& window) {
  auto navigation = selectedNavigation(window);
  return navigation ? std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController())
                    : nullptr;
}

// A part is enough: waiting for Sign is met by a label reading Sign in. Use a longer text where
// one label contains another's words.
bool showsText(UIWindow& window, const std::string& text) {
  for (const std::string& shown : TestUser::textsIn(window)) {
    if (shown.find(text) != std::string::npos) return true;
  }
  return false;
}

// Looks for the button in a presented alert controller, then in alert views, then in action
// sheets, and last among the ordinary views in the window.
bool chooseAlertButton(UIWindow& window, const std::string& title) {
  // While an alert controller is presented its answer is final: a button of that title elsewhere
  // is not tried.
  if (auto alert = TestUser::presentedAlert()) return TestUser::chooseAction(*alert, title);
  for (const auto& alert : TestUser::alertViews()) {
    for (int64_t i = 0; i < alert->numberOfButtons(); ++i) {
      if (alert->buttonTitleAtIndex(i) == title) return TestUser::chooseButton(*alert, i);
    }
  }
  for (const auto& sheet : TestUser::actionSheets()) {
    for (int64_t i = 0; i < sheet->numberOfButtons(); ++i) {
      if (sheet->buttonTitleAtIndex(i) == title) return TestUser::chooseButton(*sheet, i);
    }
  }
  // The application's own alert view: its buttons lie over everything on the top screen.
  auto buttons = viewsShowing(window, title);
  return !buttons.empty() && TestUser::tap(*buttons.back());
}

}  // namespace

// Splits the whole script before anything runs, so unbalanced quotes on the last line stop the run
// at the start. The verbs are not looked at here: an unknown one fails only when its turn comes.
// Gives none on an error and fills error if the caller passed one.
std::optional<std::vector<ScriptRunner::Step>> ScriptRunner::parse(const std::string& script,
                                                                   std::string* error) {
  std::vector<Step> steps;
  std::istringstream lines(script);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // getline leaves the carriage return of a Windows line ending in place, and it would otherwise
    // become part of the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    // Only a line that begins with # after its blanks is a comment. A # further on belongs to the
    // step, as in tap #100.
    if (start == std::string::npos || line[start] == '#') continue;
    bool ok = true;
    std::vector<std::string> words = splitWords(line.substr(start), &ok);
    if (!ok || words.empty()) {
      if (error) *error = "line " + std::to_string(number) + ": unbalanced quotes";
      return std::nullopt;
    }
    steps.push_back({number, line.substr(start), std::move(words)});
  }
  return steps;
}

// Only takes over its arguments; nothing runs and no timer exists until start is called.
ScriptRunner::ScriptRunner(std::vector<Step> steps, std::string snapshotFolder, std::string smsURL,
                           Output output)
    : steps_(std::move(steps)),
      snapshotFolder_(std::move(snapshotFolder)),
      smsURL_(std::move(smsURL)),
      output_(std::move(output)),
      http_(std::make_unique<platform::HTTPClient>()) {}

ScriptRunner::~ScriptRunner() {
  // The timer's block holds a plain pointer to this runner, so the timer has to be stopped before
  // the runner goes.
  if (timer_) timer_->invalidate();
}

// Returns before the first step is attempted: everything happens in later timer calls, and so an
// empty script also reports its end from poll and not from inside this call. The runner has to
// stay alive and the run loop has to turn until finished is called.
void ScriptRunner::start(std::function<void(int status)> finished) {
  finished_ = std::move(finished);
  next_ = 0;
  // Sets the limit for the first step only; poll sets it for the following ones.
  deadline_ = Clock::now() + (steps_.empty() ? kDefaultPatience : patienceOf(steps_[0]));
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(
      kPollInterval, [this](platform::Timer&) { poll(); }, /*repeats=*/true);
}

// Makes one attempt at the current step. Done moves on to the next step, failed ends the run at
// once, and not yet ends it only when the deadline has passed. At most one step completes in a
// call, so the application's run loop turns between steps.
void ScriptRunner::poll() {
  if (next_ >= steps_.size()) {
    // The screens drew a placeholder for every name without a picture: the run shows it.
    std::string missing;
    for (const std::string& name : platform::uikit::missingPictures())
      missing += " \"" + name + "\"";
    if (!missing.empty()) output_("  FAILED  pictures without a file in resources/:" + missing);
    // Steps that all passed still end with status 1 when a picture was missing.
    finish(missing.empty() ? 0 : 1);
    return;
  }
  const Step& step = steps_[next_];
  const Outcome outcome = attempt(step);
  if (outcome == Outcome::kDone) {
    std::string shown = step.text;
    // What goes into a secure field and a registration id are printed as stars.
    if (secureTyping_ || step.words[0] == "push-login") {
      // Prints all words but the last one: typing into a secure field #100 is shown as type #100
      // ******. The line is rebuilt from the split words, so quotes in it are not shown.
      shown.clear();
      for (size_t i = 0; i + 1 < step.words.size(); ++i) shown += step.words[i] + " ";
      shown += "******";
    }
    // Cleared once the line is printed, so that the next step is shown in full.
    secureTyping_ = false;
    output_("  ok  " + std::to_string(step.line) + ": " + shown);
    ++next_;
    // From here on the finished step's state is dropped, so a following step of the same kind asks
    // anew instead of seeing an old answer. Releasing the shared optionals also makes a late reply
    // harmless: the callbacks hold them weakly and find nothing to write to.
    smsAsked_ = false;
    smsCode_.reset();
    pushesReply_.reset();
    pushesHanded_ = 0;
    clockMoved_.reset();
    picked_.reset();
    videoLook_.reset();
    lastProblem_.clear();
    // The time allowed counts from now, so a slow step takes nothing from the next one's share.
    deadline_ =
        Clock::now() + (next_ < steps_.size() ? patienceOf(steps_[next_]) : kDefaultPatience);
    return;
  }
  // A step gets at least one attempt however late the timer fires, because the deadline is looked
  // at only after an attempt that was not met.
  if (outcome == Outcome::kFailed) {
    fail(step, lastProblem_);
  } else if (Clock::now() > deadline_) {
    fail(step, lastProblem_.empty() ? "not met in time" : lastProblem_);
  }
}

// Finds how long a step may take. The table gives the position of the word that holds the seconds,
// with the verb at 0: in wait Hello 30 that is word 2, so 30 seconds. Verbs outside the table, a
// missing word, and a word that is no positive whole number get the default.
std::chrono::seconds ScriptRunner::patienceOf(const Step& step) {
  static const std::map<std::string, size_t, std::less<>> kSecondsWord = {
      {"wait", 2},   {"gone", 2},  {"engine-online", 1}, {"unread", 3},
      {"wait", 2},   {"gone", 2},  {"engine-online", 1}, {"unread", 3},
      {"pushes", 2}, {"await", 2}, {"hear", 2},          {"quiet", 1},
      {"sounds", 3}, {"speaker-level", 2}, {"video", 3}, {"picture", 3}};
  auto it = kSecondsWord.find(step.words[0]);
  if (it == kSecondsWord.end()) return kDefaultPatience;
  size_t at = it->second;
  // The list of absent tones pushes the seconds back by two words: they are word 2 in hear 440 5
  // and word 4 in hear 440 without 880 5.
  if (step.words[0] == "hear" && step.words.size() > 2 && step.words[2] == "without") at = 4;
  if (step.words.size() <= at) return kDefaultPatience;
  const std::optional<int64_t> seconds = number(step.words[at]);
  return seconds && *seconds > 0 ? std::chrono::seconds(*seconds) : kDefaultPatience;
}

// Makes one pass over a step. A branch that answers kNotYet runs again from its top at the next
// poll, so whatever must not happen twice has to be remembered in a member or come last. kFailed
// is for what waiting cannot mend, such as a malformed step. lastProblem_ carries the reason that
// the failure report prints.
ScriptRunner::Outcome ScriptRunner::attempt(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const std::string& verb = w[0];
  UIWindow* window = UIWindow::keyWindow();
  auto application = UIApplication::sharedApplication();
  // Counts the words after the verb, so arguments(2) needs three words in all. Extra words are
  // accepted, which lets a step carry its seconds.
  auto arguments = [&](size_t count) {
    if (w.size() >= count + 1) return true;
    lastProblem_ = verb + " needs " + std::to_string(count) + " argument(s)";
    return false;
  };
  // Steps wait until a key window exists, even those that do not draw on one. The member functions
  // called below rely on this and use the key window without testing it again.
  if (!window) return Outcome::kNotYet;

  if (verb == "tap" || verb == "double-tap" || verb == "long-press") {
    if (!arguments(1)) return Outcome::kFailed;
    std::function<bool(UIView&)> gesture = [](UIView& view) { return TestUser::tap(view); };
    if (verb == "double-tap") gesture = [](UIView& view) { return TestUser::doubleTap(view); };
    if (verb == "long-press") gesture = [](UIView& view) { return TestUser::longPress(view); };
    // A tap at a point lands there: the view found may show only a part of itself (a button cut
    // by its scroll view), and its middle may lie under another view.
    if (const std::optional<CGPoint> point = pointOf(w[1]); point && verb == "tap") {
      return TestUser::tapAt(*window, *point) ? Outcome::kDone : Outcome::kNotYet;
    }
    // A double tap or a long press at a point is given to the view found there, not to the point
    // itself.
    return actOnTarget(*window, w[1], gesture) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "hold") {
    if (!arguments(2)) return Outcome::kFailed;
    const std::optional<double> seconds = decimal(w[2]);
    if (!seconds || *seconds < 0) {
      lastProblem_ = "hold needs a number of seconds";
      return Outcome::kFailed;
    }
    // Seconds become whole milliseconds, rounded to the nearest: 1.5 gives 1500.
    const auto hold = std::chrono::milliseconds(std::llround(*seconds * 1000));
    // Only the exact third word outside lifts the finger outside; any other word there counts as a
    // lift inside.
    const auto lift =
        w.size() > 3 && w[3] == "outside" ? TestUser::Lift::kOutside : TestUser::Lift::kInside;
    return actOnTarget(*window, w[1],
                       [&](UIView& view) { return TestUser::pressAndHold(view, hold, lift); })
               ? Outcome::kDone
               : Outcome::kNotYet;
  }
  if (verb == "press") return press(step);
  if (verb == "lift") return lift(step);
  if (verb == "tap-picture") {
    if (!arguments(1)) return Outcome::kFailed;
    std::shared_ptr<UIView> found;
    visitVisible(*window, [&](UIView& view) {
      auto* picture = dynamic_cast<UIImageView*>(&view);
      if (picture && picture->image && picture->image->name() == w[1]) {
        // Later matches replace earlier ones, so with several pictures of the same name the
        // top-most is used.
        found = view.sharedAs<UIView>();
      }
    });
    if (!found) return Outcome::kNotYet;
    // A finger on the picture's middle reaches whatever lies on top of it (a button over a
    // picture is the usual case), but not the tab bar: a picture under it (a list's new row
    // still scrolling into view) is waited for.
    window->layoutIfNeeded();
    const CGRect bounds = found->bounds();
    const CGPoint middle = found->convertPointToView(
        CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), nullptr);
    // Climbs from what the finger would hit to see whether it belongs to a tab bar. A picture that
    // is itself inside that tab bar may be tapped, hence the second condition.
    for (UIView* up = window->hitTest(middle, nullptr); up; up = up->superview().get()) {
      if (dynamic_cast<UITabBar*>(up) && !found->isDescendantOfView(up)) {
        lastProblem_ = "the tab bar covers " + w[1];
        return Outcome::kNotYet;
      }
    }
    return TestUser::tapAt(*window, middle) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "photo") {
    if (!arguments(1)) return Outcome::kFailed;
    auto picture = photoOfColour(w[1]);
    if (!picture) {
      lastProblem_ = "a colour is written as #RRGGBB";
      return Outcome::kFailed;
    }
    // No completion handler is passed, so the step is done without waiting for word that the
    // picture was saved.
    platform::ALAssetsLibrary().writeImageToSavedPhotosAlbum(picture, {});
    return Outcome::kDone;
  }
  if (verb == "row") {
    if (!arguments(1)) return Outcome::kFailed;
    for (const auto& view : viewsShowing(*window, w[1])) {
      UITableViewCell* cell = nullptr;
      UITableView* table = nullptr;
      // Climbs from the text to its cell and on to the table around the cell. The table is looked
      // for only once a cell is found, so the same text outside a cell, as in a table's header, is
      // passed over and the next match is tried.
      for (std::shared_ptr<UIView> up = view; up && !table; up = up->superview()) {
        if (!cell) cell = dynamic_cast<UITableViewCell*>(up.get());
        if (cell) table = dynamic_cast<UITableView*>(up.get());
      }
      if (!table) continue;
      // A cell the table has no place for gives no path, and the search goes on with the next view
      // showing the text.
      auto path = table->indexPathForCell(cell);
      if (path && TestUser::selectRow(*table, *path)) return Outcome::kDone;
    }
    return Outcome::kNotYet;
  }
  if (verb == "row-at") {
    // A row whose text the script cannot know (a number the server gave): by its place.
    if (!arguments(1)) return Outcome::kFailed;
    const std::optional<int64_t> index = number(w[1]);
    if (!index || *index < 0) {
      lastProblem_ = "row-at N";
      return Outcome::kFailed;
    }
    std::shared_ptr<UITableView> table;
    visitVisible(*window, [&](UIView& view) {
      // Each visible table replaces the one before, so the step acts on the one drawn last.
      if (dynamic_cast<UITableView*>(&view)) table = view.sharedAs<UITableView>();
    });
    // Counts from 0 in the first section. A row that is not there yet is waited for, since the
    // rows may still be loading.
    if (!table || *index >= table->numberOfRowsInSection(0)) return Outcome::kNotYet;
    return TestUser::selectRow(*table, {0, *index}) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "back") {
    auto navigation = selectedNavigation(*window);
    if (!navigation) return Outcome::kNotYet;
    // Tries three ways in turn: the navigation bar's back button, the screen's own left item, and
    // closing the chat module's home. The first one that applies decides; a left item that refuses
    // the tap is tried again later instead of moving on to the third.
    if (TestUser::tapBack(*navigation)) return Outcome::kDone;
    // Screens with their own back item carry it on the left.
    auto top = navigation->topViewController();
    auto item = top ? top->navigationItem()->leftBarButtonItem() : nullptr;
    if (item) return TestUser::tapBarButton(*navigation, *item) ? Outcome::kDone : Outcome::kNotYet;
    // The chat module's home, alone in its navigation over the tab bar, closes.
    if (navigation == presentedNavigation(*window) && navigation->viewControllers().size() == 1 &&
        std::dynamic_pointer_cast<MainViewController>(top)) {
      navigation->dismissViewControllerAnimated(true);
      return Outcome::kDone;
    }
    return Outcome::kNotYet;
  }
  if (verb == "type" || verb == "return" || verb == "sms") {
    // return needs just the field, while type needs the text as well and sms the phone number.
    if (!arguments(verb == "return" ? 1 : 2)) return Outcome::kFailed;
    auto tag = tagOf(w[1]);
    std::shared_ptr<UITextView> untagged;
    // A text field without a tag is found by its placeholder: the top-most one on screen (an
    // alert's field lies over the screen's own).
    std::shared_ptr<UITextField> placeheld;
    if (!tag) {
      visitVisible(*window, [&](UIView& view) {
        auto* candidate = dynamic_cast<UITextField*>(&view);
        // Later fields replace earlier ones, which leaves the one drawn last.
        if (candidate && candidate->placeholder == w[1]) placeheld = view.sharedAs<UITextField>();
      });
    }
    if (!tag && !placeheld && verb != "sms") {
      // A text view without a tag is found by the placeholder it shows.
      for (const auto& view : viewsShowing(*window, w[1])) {
        // The match may be a label inside the text view that shows the placeholder, so the search
        // climbs until it meets the text view itself.
        for (auto up = view; up && !untagged; up = up->superview()) {
          untagged = std::dynamic_pointer_cast<UITextView>(up);
        }
      }
      if (!untagged) return Outcome::kNotYet;
    } else if (!tag && !placeheld) {
      lastProblem_ = "a field is named by its tag, as #100";
      return Outcome::kFailed;
    }
    auto field =
        tag ? std::dynamic_pointer_cast<UITextField>(viewTagged(*window, *tag, true)) : placeheld;
    // With type and return, not finding a text field leads on to text views. A tag on a view of
    // another kind makes the cast give null, and the step waits.
    if (!field && verb != "sms") {
      // A text view (the chat's input, the comment composer) takes typing and its return key too.
      auto text =
          tag ? std::dynamic_pointer_cast<UITextView>(viewTagged(*window, *tag, false)) : untagged;
      if (!text) return Outcome::kNotYet;
      // Nothing typed into a text view is masked, so the flag is set back before typing.
      secureTyping_ = false;
      bool done = verb == "return" ? TestUser::pressReturn(*text) : TestUser::type(*text, w[2]);
      return done ? Outcome::kDone : Outcome::kNotYet;
    }
    if (!field) return Outcome::kNotYet;
    if (verb == "return") return TestUser::pressReturn(*field) ? Outcome::kDone : Outcome::kNotYet;
    if (verb == "sms") {
      // readSms answers kDone only when a code that is not empty has arrived, which is why it can
      // be read directly below. If the field then refuses the typing, the code is kept and the
      // next attempt uses it without a second request.
      Outcome read = readSms(step);
      if (read != Outcome::kDone) return read;
      return TestUser::type(*field, **smsCode_) ? Outcome::kDone : Outcome::kNotYet;
    }
    // Set before typing, because poll reads it right after this attempt to decide whether to print
    // stars.
    secureTyping_ = field->secureTextEntry;
    return TestUser::type(*field, w[2]) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "alert") {
    if (!arguments(1)) return Outcome::kFailed;
    return chooseAlertButton(*window, w[1]) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "tab") {
    if (!arguments(1)) return Outcome::kFailed;
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(window->rootViewController());
    auto index = number(w[1]);
    if (!tabs || !index) return Outcome::kNotYet;
    TestUser::tapTab(*tabs, *index);  // a refused tab is a step done too (the login gate)
    return Outcome::kDone;
  }
  if (verb == "guide") {
    std::shared_ptr<UIButton> enter;
    visitVisible(*window, [&](UIView& view) {
      auto* button = dynamic_cast<UIButton*>(&view);
      // The button carries its meaning in a picture, so it is found by the picture's name and not
      // by a title.
      if (button && button->currentImage() && button->currentImage()->name() == "进入icon") {
        enter = view.sharedAs<UIButton>();
      }
    });
    if (!enter) return Outcome::kNotYet;
    for (auto up = enter->superview(); up; up = up->superview()) {
      if (auto* pages = dynamic_cast<UIScrollView*>(up.get())) {
        // Brings the last page into view: with four pages of 320 points the content is 1280 wide,
        // so the offset becomes 1280 - 320 = 960.
        pages->setContentOffset(
            CGPointMake(pages->contentSize.width - pages->bounds().size.width, 0));
        break;
      }
    }
    return TestUser::tap(*enter) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "circle") {
    // No screen of the application opens the circle; a person reaches it only this way.
    auto navigation = selectedNavigation(*window);
    if (!navigation) return Outcome::kNotYet;
    navigation->pushViewController(std::make_shared<USAFreindViewController>(), /*animated=*/true);
    return Outcome::kDone;
  }
  if (verb == "contacts") {
    // The phone's address book, written where the program reads it and read anew at its next use.
    if (!arguments(1)) return Outcome::kFailed;
    std::error_code error;
    std::filesystem::copy_file(w[1], platform::ABAddressBook::filePath(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      lastProblem_ = "cannot copy " + w[1] + ": " + error.message();
      return Outcome::kFailed;
    }
    AddressBookManager::sharedInstance().clearAllData();
    return Outcome::kDone;
  }
  if (verb == "chat-home") {
    // Nothing in the application opens the chat module's home; a person reaches it this way: a
    // new home, the root of a navigation controller of its own (whose bar the module colours,
    // apart from the application's), presented over the tab bar in place of one shown before.
    // The module learns the signed-in account first, as entering a booked chat tells it.
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(window->rootViewController());
    if (!tabs) return Outcome::kNotYet;
    if (auto shown = presentedNavigation(*window);
        shown && !shown->viewControllers().empty() &&
        std::dynamic_pointer_cast<MainViewController>(shown->viewControllers().front())) {
      // Closed without animation, so that the place over the tab bar can be free for the check
      // that follows in the same attempt.
      shown->dismissViewControllerAnimated(/*animated=*/false);
    }
    // Something else is still presented over the tab bar. The step waits until it is gone, as
    // nothing is presented on top of it.
    if (tabs->presentedViewController()) return Outcome::kNotYet;
    const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
    if (auto module = ChatModuleServices::shared(); module && !userId.is_null()) {
      // A user id that stringValue gives no text for is written as JSON, so the number 42 becomes
      // the text 42. With nobody signed in this is left out and the home opens all the same.
      module->setUserName(platform::JSON::stringValue(userId).value_or(userId.dump()));
    }
    tabs->presentViewController(
        std::make_shared<UINavigationController>(std::make_shared<MainViewController>()),
        /*animated=*/true);
    return Outcome::kDone;
  }
  if (verb == "unread") {
    if (!arguments(2)) return Outcome::kFailed;
    const std::optional<int64_t> count = number(w[2]);
    if (!count) {
      lastProblem_ = "unread NAME COUNT";
      return Outcome::kFailed;
    }
    bool met = false;
    visitVisible(*window, [&](UIView& view) {
      auto* row = dynamic_cast<SessionViewCell*>(&view);
      if (!row || row->nameLabel()->text() != w[1]) return;
      const bool badge = !row->unReadLabel()->hidden;
      // A count of 0 asks for a hidden badge. Any other count is compared as text with the word in
      // the script, so 05 does not match a badge showing 5. When several visible rows carry the
      // name, the last one decides.
      met = *count == 0 ? !badge : badge && row->unReadLabel()->text() == w[2];
      if (!met) lastProblem_ = badge ? "shows " + row->unReadLabel()->text() : "no badge";
    });
    return met ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "chat") {
    // The chat with account ID on top of the selected tab.
    if (!arguments(1)) return Outcome::kFailed;
    auto chat = topChat(*window);
    if (chat && chat->sessionId() != w[1]) lastProblem_ = "the chat with " + chat->sessionId();
    return chat && chat->sessionId() == w[1] ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "host") {
    // A host's page, as the booking tab's cards and the host lists open it.
    if (!arguments(1)) return Outcome::kFailed;
    auto userId = number(w[1]);
    auto navigation = selectedNavigation(*window);
    if (!userId) return Outcome::kFailed;
    auto page = AppScreens::hostPage(*userId);
    if (!navigation || !page) return Outcome::kNotYet;
    navigation->pushViewController(page, /*animated=*/true);
    return Outcome::kDone;
  }
  if (verb == "clock") return moveClock(step);
  if (verb == "item") {
    if (!arguments(1)) return Outcome::kFailed;
    auto index = number(w[1]);
    std::shared_ptr<UICollectionView> grid;
    visitVisible(*window, [&](UIView& view) {
      if (dynamic_cast<UICollectionView*>(&view)) grid = view.sharedAs<UICollectionView>();
    });
    if (!grid || !index || *index >= grid->numberOfItemsInSection(0)) return Outcome::kNotYet;
    return TestUser::selectItem(*grid, {0, *index}) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "right-item") {
    auto navigation = selectedNavigation(*window);
    auto top = navigation ? navigation->topViewController() : nullptr;
    auto item = top ? top->navigationItem()->rightBarButtonItem() : nullptr;
    // An item can exist only if there was a navigation controller, so testing the item first is
    // enough before the controller is used.
    return item && TestUser::tapBarButton(*navigation, *item) ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "search") {
    if (!arguments(1)) return Outcome::kFailed;
    std::shared_ptr<UISearchBar> bar;
    visitVisible(*window, [&](UIView& view) {
      if (dynamic_cast<UISearchBar*>(&view)) bar = view.sharedAs<UISearchBar>();
    });
    if (!bar) return Outcome::kNotYet;
    // Emptied before each attempt, so that a repeated attempt does not add its text to what the
    // last one typed.
    bar->setText("");
    return TestUser::type(*bar, w[1]) && TestUser::pressSearch(*bar) ? Outcome::kDone
                                                                     : Outcome::kNotYet;
  }
  if (verb == "wait" || verb == "gone") {
    if (!arguments(1)) return Outcome::kFailed;
    // One comparison serves both verbs: wait needs the text shown, gone needs it not shown. gone
    // is therefore met at once if the text has never appeared, so wait for it first where its
    // vanishing is the point.
    return showsText(*window, w[1]) == (verb == "wait") ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "snapshot") {
    if (!arguments(1)) return Outcome::kFailed;
    const std::string path = (std::filesystem::path(snapshotFolder_) / (w[1] + ".png")).string();
    if (platform::uikit::Snapshot::writePNG(*window, path, kSnapshotScale)) return Outcome::kDone;
    lastProblem_ = "cannot write " + path;
    return Outcome::kFailed;
  }
  if (verb == "background") {
    application->enterBackground();
    return Outcome::kDone;
  }
  if (verb == "active") {
    application->becomeActive();
    return Outcome::kDone;
  }
  if (verb == "push") {
    if (!arguments(1)) return Outcome::kFailed;
    auto payload = platform::JSON::parse(w[1]);
    if (!payload) {
      lastProblem_ = "the payload is no JSON";
      return Outcome::kFailed;
    }
    application->receiveRemoteNotification(*payload);
    return Outcome::kDone;
  }
  if (verb == "url") {
    if (!arguments(1)) return Outcome::kFailed;
    application->receiveOpenURL(w[1], "script", nullptr);
    return Outcome::kDone;
  }
  if (verb == "social") {
    if (!arguments(1)) return Outcome::kFailed;
    using SignIn = platform::SocialClient::SignInOutcome;
    auto& social = platform::SocialClient::shared();
    // An answer makes sense only while a sign-in is asking for one, so the step may stand in the
    // script before the application gets there.
    if (!social.pendingSignIn()) return Outcome::kNotYet;
    if (w[1] == "success" && w.size() > 2) {
      social.answerSignIn(SignIn::kSuccess, w[2]);
    } else if (w[1] == "cancel") {
      social.answerSignIn(SignIn::kCancelled);
    } else if (w[1] == "no-account") {
      social.answerSignIn(SignIn::kNoAccount);
    } else {
      lastProblem_ = "social success UID | social cancel | social no-account";
      return Outcome::kFailed;
    }
    return Outcome::kDone;
  }
  if (verb == "push-login") {
    if (!arguments(1)) return Outcome::kFailed;
    platform::PushClient::shared().signIn(w[1]);
    return Outcome::kDone;
  }
  if (verb == "engine-online") {
    ECDevice* device = ECDevice::currentDevice();
    return device && device->isRegisted ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "pushes") return collectPushes(step);
  if (verb == "signal" || verb == "await") return signalPair(step);
  if (verb == "voice-call") {
    auto chat = topChat(*window);
    if (!chat) {
      lastProblem_ = "no chat on top";
      return Outcome::kNotYet;
    }
    chat->voiceCallBtnTap();
    return Outcome::kDone;
  }
  if (verb == "switch-media") {
    // The screens have no control for it: the call on screen asks the other side, whose engine
    // delegate answers.
    if (!arguments(1)) return Outcome::kFailed;
    // Checked before the engine is asked, so a misspelt word fails at once instead of waiting for
    // a call.
    if (w[1] != "voice" && w[1] != "video") {
      lastProblem_ = "switch-media voice|video";
      return Outcome::kFailed;
    }
    ECDevice* device = ECDevice::currentDevice();
    std::shared_ptr<ECVoIPManager> calls = device ? device->VoIPManager : nullptr;
    const std::optional<std::string> callid = calls ? calls->getCurrentCall() : std::nullopt;
    if (!callid || callid->empty()) {
      lastProblem_ = "no call";
      return Outcome::kNotYet;
    }
    // The last argument is 1 for video and 0 for voice. An answer other than 0 leaves the step
    // unmet, and the request is made again at the next attempt until the time runs out.
    const int64_t result = calls->requestSwitchCallMediaType(*callid, w[1] == "video" ? 1 : 0);
    if (result != 0) lastProblem_ = "the call manager answered " + std::to_string(result);
    return result == 0 ? Outcome::kDone : Outcome::kNotYet;
  }
  if (verb == "microphone") return setMicrophone(step);
  if (verb == "hear" || verb == "quiet") return listen(step);
  if (verb == "speaker") return saveSpeaker(step);
  if (verb == "sounds") return countSounds(step);
  if (verb == "speaker-level") return speakerLevel(step);
  if (verb == "pick" || verb == "shoot") return usePicker(step);
  if (verb == "video-clip") return takeVideoClip(step);
  if (verb == "send-file") return sendFile(step);
  if (verb == "noise-suppression" || verb == "echo-control") return setAudioProcessing(step);
  if (verb == "video" || verb == "picture") return watchVideo(step);
  // Reached only by a verb that matched no branch above, so a new verb needs its branch before
  // this line.
  lastProblem_ = "unknown step \"" + verb + "\"";
  return Outcome::kFailed;
}

// Puts a finger down and leaves it there. The control is kept under the word the script used, and
// lift has to name it by that same word.
ScriptRunner::Outcome ScriptRunner::press(const Step& step) {
  const std::vector<std::string>& w = step.words;
  if (w.size() != 2) {
    lastProblem_ = "press TARGET";
    return Outcome::kFailed;
  }
  if (pressed_.count(w[1])) {
    lastProblem_ = "a finger is on " + w[1] + " already";
    return Outcome::kFailed;
  }
  UIWindow* window = UIWindow::keyWindow();
  std::shared_ptr<UIControl> control;
  // The action both tests and captures: the search stops at the top-most target through which an
  // enabled control is reached.
  actOnTarget(*window, w[1], [&](UIView& view) {
    control = controlUnderFinger(*window, view);
    return control != nullptr;
  });
  if (!control) {
    lastProblem_ = "no enabled control reached at " + w[1];
    return Outcome::kNotYet;
  }
  control->setHighlighted(true);
  control->sendActionsForControlEvents(UIControlEventTouchDown);
  // The shared pointer keeps the control alive until the lift, even if its screen goes away
  // meanwhile. Nothing after the touch down can answer kNotYet, so the touch is not sent twice.
  pressed_.emplace(w[1], std::move(control));
  return Outcome::kDone;
}

// Ends what press began. A word without a finger on it fails at once, since waiting would not put
// one there.
ScriptRunner::Outcome ScriptRunner::lift(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const bool outside = w.size() == 3 && w[2] == "outside";
  if (w.size() != 2 && !outside) {
    lastProblem_ = "lift TARGET [outside]";
    return Outcome::kFailed;
  }
  // The control pressed, even when its looks changed under the finger.
  auto held = pressed_.find(w[1]);
  if (held == pressed_.end()) {
    lastProblem_ = "no finger on " + w[1];
    return Outcome::kFailed;
  }
  // Taken out of the map before the entry is erased, and held here so that the control lives
  // through the handlers called below.
  std::shared_ptr<UIControl> control = std::move(held->second);
  pressed_.erase(held);
  // A finger that leaves first drags out and only then comes up, so the control gets both events,
  // in that order.
  if (outside) control->sendActionsForControlEvents(UIControlEventTouchDragExit);
  control->setHighlighted(false);
  control->sendActionsForControlEvents(outside ? UIControlEventTouchUpOutside
                                               : UIControlEventTouchUpInside);
  return Outcome::kDone;
}

// Works over several polls: the first asks for the code and later ones look for the reply. The
// optional has no value while the request is open, an empty text when it brought no code, and
// otherwise the code.
ScriptRunner::Outcome ScriptRunner::readSms(const Step& step) {
  if (!smsAsked_) {
    smsAsked_ = true;
    smsCode_ = std::make_shared<std::optional<std::string>>();
    const std::string file = platform::Folders::temporary() + "/sms.json";
    // Only this weak reference goes into the callbacks. Once poll has let go of smsCode_, a reply
    // that comes late finds no target and is dropped.
    std::weak_ptr<std::optional<std::string>> code = smsCode_;
    http_->download(
        smsURL_ + "?mobile=" + step.words[2], [file](const std::string&) { return file; },
        [code, file](const std::filesystem::path&) {
          std::ifstream in(file, std::ios::binary);
          std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          auto reply = platform::JSON::parse(text);
          // A reply that is no JSON object or has no usable code ends up as the empty text, the
          // same as a failed request.
          auto value = reply && reply->is_object()
                           ? platform::JSON::stringValue(reply->value("code", nlohmann::json()))
                           : std::nullopt;
          if (auto target = code.lock()) *target = value.value_or("");
        },
        [code](const platform::HTTPError&) {
          if (auto target = code.lock()) *target = "";
        });
    return Outcome::kNotYet;
  }
  // smsCode_ is set together with smsAsked_, so it can be looked into here without a null test.
  if (!smsCode_->has_value()) return Outcome::kNotYet;
  if (smsCode_->value().empty()) {
    // No code was sent yet: ask again on a later pass.
    smsAsked_ = false;
    lastProblem_ = "no SMS code for " + step.words[2];
    return Outcome::kNotYet;
  }
  return Outcome::kDone;
}

// Fetches waiting pushes and hands them to the application until enough have come. pushesReply_ is
// null when nothing is asked, without a value while the request is open, and holds the reply text
// after that.
ScriptRunner::Outcome ScriptRunner::collectPushes(const Step& step) {
  // Without a count, or with one that is no number, a single push is enough.
  const size_t wanted =
      step.words.size() > 1 ? static_cast<size_t>(number(step.words[1]).value_or(1)) : 1;
  if (pushesReply_ && pushesReply_->has_value()) {
    auto pushes = platform::JSON::parse(**pushesReply_);
    // Released before the pushes are handed out, so that this same pass can send the next request
    // if they were too few.
    pushesReply_.reset();
    if (pushes && pushes->is_array()) {
      for (const nlohmann::json& payload : *pushes) {
        UIApplication::sharedApplication()->receiveRemoteNotification(payload);
        // The count runs on over several replies: with 3 wanted, a reply of 2 and then one of 1
        // meet the step. The pushes in a reply are all handed over, even beyond the number wanted.
        ++pushesHanded_;
      }
    }
  }
  if (pushesHanded_ >= wanted) return Outcome::kDone;
  if (pushesReply_) return Outcome::kNotYet;  // asked, not answered yet
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  if (userId.is_null()) {
    lastProblem_ = "nobody signed in";
    return Outcome::kNotYet;
  }
  pushesReply_ = std::make_shared<std::optional<std::string>>();
  const std::string file = platform::Folders::temporary() + "/pushes.json";
  std::weak_ptr<std::optional<std::string>> reply = pushesReply_;
  // The loopback server's push route, beside its SMS route.
  const std::string route = smsURL_.substr(0, smsURL_.rfind("/testbed/")) + "/testbed/pushes";
  // The route is the SMS address cut at its last /testbed/ with the push path put in its place; an
  // address without that part is used whole.
  http_->download(
      route + "?userId=" + platform::JSON::stringValue(userId).value_or(userId.dump()),
      [file](const std::string&) { return file; },
      [reply, file](const std::filesystem::path&) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto target = reply.lock()) *target = text;
      },
      [reply](const platform::HTTPError&) {
        // A failed request counts as an empty list, so the next poll finds nothing to hand over
        // and asks again.
        if (auto target = reply.lock()) *target = "[]";
      });
  lastProblem_ = "no push yet";
  return Outcome::kNotYet;
}

ScriptRunner::Outcome ScriptRunner::moveClock(const Step& step) {
  // The loopback store's clock moves on, so that a booked slot starts without waiting; the step
  // ends once the store answered, so that what follows sees the moved clock.
  const std::vector<std::string>& w = step.words;
  const bool toBooking = w.size() == 3 && w[1] == "to-booking";
  // The seconds are the last word in both forms, clock 60 and clock to-booking 60.
  const std::optional<int64_t> seconds = w.size() > 1 ? number(w.back()) : std::nullopt;
  if (!seconds || (w.size() != 2 && !toBooking)) {
    lastProblem_ = "clock SECONDS | clock to-booking SECONDS";
    return Outcome::kFailed;
  }
  // A request was made by an earlier attempt. No value means it is still open, an empty text means
  // the clock stands right, and other text is the reason for the failure.
  if (clockMoved_) {
    if (!clockMoved_->has_value()) return Outcome::kNotYet;
    if ((*clockMoved_)->empty()) return Outcome::kDone;
    lastProblem_ = **clockMoved_;
    return Outcome::kFailed;
  }
  clockMoved_ = std::make_shared<std::optional<std::string>>();
  std::weak_ptr<std::optional<std::string>> moved = clockMoved_;
  // Writes the outcome through a weak reference, so a reply after the step has ended changes
  // nothing.
  auto tell = [moved](const std::string& problem) {
    if (auto target = moved.lock()) *target = problem;
  };
  auto unanswered = [tell](const platform::HTTPError&) { tell("the store did not answer"); };
  // Both forms end here, the plain one directly and to-booking from inside the reply that told the
  // booking's start.
  auto move = [tell, unanswered](int64_t by) {
    if (by <= 0) {
      tell("");  // already that close: the clock stays
      return;
    }
    PostDataRequest::sharedInstance().postDataRequestForReply(
        kMoveClockPath, {{"seconds", by}},
        [tell](const PostDataReply& reply) {
          tell(reply.success ? "" : "the store refused the move");
        },
        unanswered);
  };
  lastProblem_ = "the clock move is not answered";
  if (!toBooking) {
    move(*seconds);
    return Outcome::kNotYet;
  }
  // To SECONDS before the signed-in account's next booking, as the store tells it.
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  if (userId.is_null()) {
    lastProblem_ = "nobody signed in";
    return Outcome::kFailed;
  }
  // Copied to a value of its own, because the reply comes after this function has returned.
  const int64_t lead = *seconds;
  PostDataRequest::sharedInstance().postDataRequestForReply(
      AppDelegate::kBookingPath, {{"userId", userId}},
      [tell, move, lead](const PostDataReply& reply) {
        const std::optional<BookingAnswer> booking =
            reply.success ? BookingAnswer::read(reply.rows) : std::nullopt;
        if (booking) {
          // With a booking 600 seconds ahead and a lead of 30 the clock moves by 570. With the
          // booking only 20 ahead the result is -10, and move leaves the clock alone and reports
          // success.
          move(booking->startTimeLen - lead);
        } else {
          tell("no booking ahead");
        }
      },
      unanswered);
  return Outcome::kNotYet;
}

ScriptRunner::Outcome ScriptRunner::setMicrophone(const Step& step) {
  const std::vector<std::string>& w = step.words;
  platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
  const std::optional<double> hz = w.size() == 3 && w[1] == "tone" ? decimal(w[2]) : std::nullopt;
  // A tone has to lie below half the device's rate, the highest pitch that samples at that rate
  // can carry. A tone outside the range matches none of the forms below and ends in the usage
  // message.
  if (hz && *hz > 0 && *hz < kDeviceRate / 2) {
    device.setSine(*hz, kToneAmplitude);
    return Outcome::kDone;
  }
  if (w.size() == 2 && w[1] == "silence") {
    device.setSourceSamples({});
    return Outcome::kDone;
  }
  if (w.size() != 3 || w[1] != "speech") {
    lastProblem_ = "microphone tone HZ | microphone speech \"TEXT\" | microphone silence";
    return Outcome::kFailed;
  }
  // Spoken text is made once and kept by its words, so repeating a sentence in a script costs no
  // second synthesis.
  auto made = speech_.find(w[2]);
  if (made == speech_.end()) {
    std::string problem;
    std::optional<std::vector<int16_t>> spoken =
        ScriptAudio::speak(w[2], static_cast<int>(kDeviceRate), &problem);
    if (!spoken) {
      lastProblem_ = problem;
      return Outcome::kFailed;
    }
    made = speech_.emplace(w[2], std::move(*spoken)).first;
  }
  device.setSourceSamples(made->second);
  return Outcome::kDone;
}

// Judges the last second the speaker played. A single pitch is compared with the pitch measured
// for the whole sound; several pitches, or any that must be absent, go to listenForTones, which
// looks for each by itself.
ScriptRunner::Outcome ScriptRunner::listen(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const bool hear = w[0] == "hear";
  const std::vector<double> pitches =
      hear && w.size() > 1 ? pitchesOf(w[1]) : std::vector<double>();
  const bool without = hear && w.size() > 2 && w[2] == "without";
  const std::vector<double> absent =
      without && w.size() > 3 ? pitchesOf(w[3]) : std::vector<double>();
  // Only hear can be malformed here: quiet takes no pitches. A without that is followed by no
  // valid pitch is refused, not ignored.
  if (hear && (pitches.empty() || (without && absent.empty()))) {
    lastProblem_ = "hear HZ[,HZ...] [without HZ[,HZ...]] [SECONDS]";
    return Outcome::kFailed;
  }
  if (pitches.size() > 1 || without) return listenForTones(pitches, absent);
  const double hz = hear ? pitches[0] : 0;
  const std::vector<int16_t> last = lastSecondPlayed();
  if (last.empty()) {
    lastProblem_ = "the speaker played less than a second";
    return Outcome::kNotYet;
  }
  const ScriptAudio::Measure heard =
      ScriptAudio::measure(last.data(), last.size(), static_cast<int>(kDeviceRate));
  char text[128];
  std::snprintf(text, sizeof text, "heard %.1f Hz at %.1f dBFS, its quietest tenth %.1f dBFS",
                heard.pitchHz, heard.levelDbfs, heard.quietestDbfs);
  // Noted before the judgement, so a step that runs out of time reports what was heard last.
  lastProblem_ = text;
  // A tone heard holds through the second: a gap in it shows as a quiet tenth.
  const bool met = hear ? heard.quietestDbfs > kHeardFloorDbfs &&
                              std::abs(heard.pitchHz - hz) <= kPitchTolerance * hz
                        : heard.levelDbfs < kQuietCeilingDbfs;
  if (!met) return Outcome::kNotYet;
  output_(std::string("  ") + text);
  return Outcome::kDone;
}

// Looks for each wanted tone separately, then checks that the unwanted ones lie far enough below
// them. One miss is enough to leave the step unmet, but the loops still run to the end so that the
// report names every tone.
ScriptRunner::Outcome ScriptRunner::listenForTones(const std::vector<double>& pitches,
                                                   const std::vector<double>& absent) {
  const std::vector<int16_t> last = lastSecondPlayed();
  if (last.empty()) {
    lastProblem_ = "the speaker played less than a second";
    return Outcome::kNotYet;
  }
  const int rate = static_cast<int>(kDeviceRate);
  const ScriptAudio::Measure whole = ScriptAudio::measure(last.data(), last.size(), rate);
  std::string text = "heard";
  char part[96];
  // The sound as a whole must hold through the second. This does not show which of the tones fell
  // away, only that there was no gap in all of them together.
  bool met = whole.quietestDbfs > kHeardFloorDbfs;
  // Starts at 0 dBFS, the top of the scale, and falls to the lowest level found: tones at -18 and
  // -24 leave -24, so an absent tone must then stay below -54.
  double weakest = 0;
  for (double hz : pitches) {
    const ScriptAudio::Tone tone =
        ScriptAudio::toneNear(last.data(), last.size(), rate, hz, kToneSearchSpan);
    std::snprintf(part, sizeof part, " %.1f Hz at %.1f dBFS,", tone.hz, tone.levelDbfs);
    text += part;
    met = met && tone.levelDbfs > kToneFloorDbfs && std::abs(tone.hz - hz) <= kPitchTolerance * hz;
    weakest = std::min(weakest, tone.levelDbfs);
  }
  for (double hz : absent) {
    const ScriptAudio::Tone tone =
        ScriptAudio::toneNear(last.data(), last.size(), rate, hz, kToneSearchSpan);
    std::snprintf(part, sizeof part, " without %.1f Hz: %.1f dBFS,", hz, tone.levelDbfs);
    text += part;
    met = met && tone.levelDbfs < weakest - kAbsentMarginDb;
  }
  std::snprintf(part, sizeof part, " its quietest tenth %.1f dBFS", whole.quietestDbfs);
  text += part;
  lastProblem_ = text;
  if (!met) return Outcome::kNotYet;
  output_("  " + text);
  return Outcome::kDone;
}

ScriptRunner::Outcome ScriptRunner::saveSpeaker(const Step& step) {
  const std::vector<std::string>& w = step.words;
  // The name is a file beside the snapshots: plain names only.
  const bool plain = w.size() == 3 && w[1] == "save" && !w[2].empty() &&
                     std::all_of(w[2].begin(), w[2].end(), [](char c) {
                       // The cast matters: isalnum is undefined for a negative char, which a byte
                       // of UTF-8 text can be.
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                     });
  if (!plain) {
    lastProblem_ = "speaker save NAME, the name of letters, digits, '-' and '_'";
    return Outcome::kFailed;
  }
  const std::string path = (std::filesystem::path(snapshotFolder_) / (w[2] + ".wav")).string();
  // Writes everything the device gives as played, not just the last second that the listening
  // steps judge.
  if (ScriptAudio::writeWav(path, platform::media::VirtualAudioDevice::shared().played(),
                            static_cast<int>(kDeviceRate))) {
    return Outcome::kDone;
  }
  lastProblem_ = "cannot write " + path;
  return Outcome::kFailed;
}

ScriptRunner::Outcome ScriptRunner::speakerLevel(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const std::optional<double> wanted = w.size() > 1 ? decimal(w[1]) : std::nullopt;
  if (!wanted) {
    lastProblem_ = "speaker-level DB [SECONDS]";
    return Outcome::kFailed;
  }
  const std::vector<int16_t> last = lastSecondPlayed();
  if (last.empty()) {
    lastProblem_ = "the speaker played less than a second";
    return Outcome::kNotYet;
  }
  const ScriptAudio::Measure heard =
      ScriptAudio::measure(last.data(), last.size(), static_cast<int>(kDeviceRate));
  char text[64];
  std::snprintf(text, sizeof text, "speaker level %.1f dBFS", heard.levelDbfs);
  lastProblem_ = text;
  // The wanted level is a minimum: with -20 asked, -18 passes and -23 waits.
  if (heard.levelDbfs < *wanted) return Outcome::kNotYet;
  output_(std::string("  ") + text);
  return Outcome::kDone;
}

ScriptRunner::Outcome ScriptRunner::usePicker(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const bool pick = w[0] == "pick";
  const std::optional<int64_t> index = pick && w.size() == 2 ? number(w[1]) : std::nullopt;
  if (pick && (!index || *index < 0)) {
    lastProblem_ = "pick N";
    return Outcome::kFailed;
  }
  // A pick decodes its picture off the main run loop: the step ends when the picker has given it.
  if (picked_) {
    // The picker has accepted the pick but has not answered yet. Once it has, true ends the step
    // and false fails it.
    if (!picked_->has_value()) return Outcome::kNotYet;
    if (**picked_) return Outcome::kDone;
    lastProblem_ = "the picker's picture " + w[1] + " does not decode";
    return Outcome::kFailed;
  }
  // Read here, where GCC sees it checked (read at the pick below, it warns of a value unset).
  const size_t picked = index ? static_cast<size_t>(*index) : 0;
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(TestUser::topViewController());
  if (!picker) {
    lastProblem_ = "no picker on screen";
    return Outcome::kNotYet;
  }
  if (!pick) {
    // Shooting has no answer to wait for, so it is decided in this one attempt.
    if (picker->shootForTest()) return Outcome::kDone;
    lastProblem_ = "the picker takes no pictures";
    return Outcome::kFailed;
  }
  // Kept in a local until the picker accepts: on a refusal it simply goes away and picked_ stays
  // empty.
  auto answer = std::make_shared<std::optional<bool>>();
  std::weak_ptr<std::optional<bool>> told = answer;
  if (!picker->pickForTest(picked, [told](bool given) {
        if (auto target = told.lock()) *target = given;
      })) {
    lastProblem_ = "the picker has no picture " + w[1];
    return Outcome::kFailed;
  }
  // If the picker has answered already, during the call above, the value is in the optional by now
  // and the next poll finds it.
  picked_ = std::move(answer);
  return Outcome::kNotYet;
}

ScriptRunner::Outcome ScriptRunner::takeVideoClip(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const std::optional<double> seconds = w.size() == 2 ? decimal(w[1]) : std::nullopt;
  if (!seconds || *seconds <= 0) {
    lastProblem_ = "video-clip SECONDS";
    return Outcome::kFailed;
  }
  UIWindow* window = UIWindow::keyWindow();
  auto chat = topChat(*window);
  if (!chat) {
    lastProblem_ = "no chat on top";
    return Outcome::kNotYet;
  }
  // The step's line number is part of the name, so two clips in one script do not overwrite each
  // other.
  const std::string clip = (std::filesystem::path(platform::Folders::temporary()) /
                            ("clip-" + std::to_string(step.line) + ".mov"))
                               .string();
  std::filesystem::create_directories(platform::Folders::temporary());
  std::string problem;
  // Filmed before the video button is tapped, so a failure here leaves no picker open.
  if (!ScriptAudio::filmClip(clip, *seconds, &problem)) {
    lastProblem_ = problem;
    return Outcome::kFailed;
  }
  // From here on the step answers only done or failed. Another attempt would tap the button a
  // second time.
  chat->videoBtnTap();
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(TestUser::topViewController());
  if (picker && picker->recordMovieForTest(clip)) return Outcome::kDone;
  lastProblem_ = "the video button's picker takes no clip";
  return Outcome::kFailed;
}

ScriptRunner::Outcome ScriptRunner::sendFile(const Step& step) {
  const std::vector<std::string>& w = step.words;
  if (w.size() != 2) {
    lastProblem_ = "send-file FILE";
    return Outcome::kFailed;
  }
  UIWindow* window = UIWindow::keyWindow();
  auto chat = topChat(*window);
  if (!chat) {
    lastProblem_ = "no chat on top";
    return Outcome::kNotYet;
  }
  const std::string name = std::filesystem::path(w[1]).filename().string();
  const std::string copy = (std::filesystem::path(platform::Folders::documents()) / name).string();
  std::error_code error;
  std::filesystem::copy_file(w[1], copy, std::filesystem::copy_options::overwrite_existing, error);
  // A path that ends in a slash has no file name, and is refused along with a copy that failed.
  if (error || name.empty()) {
    lastProblem_ = "cannot copy " + w[1] + ": " + error.message();
    return Outcome::kFailed;
  }
  // The message names the copy in the documents folder, so the script's own file is free to change
  // after the step. A later file of the same name replaces that copy.
  chat->sendMediaMessage(std::make_shared<ECFileMessageBody>(copy, name));
  return Outcome::kDone;
}

// Counts the sounds played since the last mark, or since the beginning when no mark was made. The
// mark is just the length of the record at that moment.
ScriptRunner::Outcome ScriptRunner::countSounds(const Step& step) {
  using platform::media::PlayedSounds;
  const std::vector<std::string>& w = step.words;
  const std::vector<PlayedSounds::Entry> played = PlayedSounds::entries();
  if (w.size() == 2 && w[1] == "mark") {
    soundsMark_ = played.size();
    return Outcome::kDone;
  }
  const std::optional<int64_t> wanted = w.size() > 2 ? number(w[2]) : std::nullopt;
  if (!wanted || *wanted < 0) {
    lastProblem_ = "sounds mark | sounds NAME COUNT [SECONDS]";
    return Outcome::kFailed;
  }
  int64_t count = 0;
  // The minimum covers a record that has become shorter than the mark: nothing is counted then,
  // instead of reading past the end.
  for (size_t i = std::min(soundsMark_, played.size()); i < played.size(); ++i) {
    const PlayedSounds::Entry& entry = played[i];
    const bool vibration = entry.kind == PlayedSounds::Kind::kVibration;
    // A sound is known by its file name without folder and extension, so ring.wav counts as ring.
    // A vibration is counted only under the word vibration.
    if (vibration ? w[1] == "vibration"
                  : std::filesystem::path(entry.path).stem().string() == w[1]) {
      ++count;
    }
  }
  lastProblem_ = std::to_string(count) + " played";
  // Asking for none is judged at once: a sound already played stays in the count, so waiting could
  // not mend it. It does not watch for sounds still to come, so put a pause before it where that
  // matters.
  if (*wanted == 0) return count == 0 ? Outcome::kDone : Outcome::kFailed;
  // More than the number wanted is also enough.
  return count >= *wanted ? Outcome::kDone : Outcome::kNotYet;
}

ScriptRunner::Outcome ScriptRunner::setAudioProcessing(const Step& step) {
  const std::vector<std::string>& w = step.words;
  if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
    lastProblem_ = w[0] + " on|off";
    return Outcome::kFailed;
  }
  const int64_t type = w[0] == "echo-control" ? kEchoControlType : kNoiseSuppressionType;
  ECDevice* device = ECDevice::currentDevice();
  if (!device || !device->VoIPManager) {
    lastProblem_ = "no engine";
    return Outcome::kNotYet;
  }
  // Mode 0 keeps the engine's mode; the call layer answers non-zero until its voice engine runs.
  const int64_t result =
      device->VoIPManager->setAudioConfigEnabledWithType(type, w[1] == "on", 0);
  if (result == 0) return Outcome::kDone;
  lastProblem_ = "the engine answered " + std::to_string(result);
  return Outcome::kNotYet;
}

// Compares a rectangle of the window with a known pattern by its mean colour. picture is met by
// one look that matches; video needs two matching looks with movement between them.
ScriptRunner::Outcome ScriptRunner::watchVideo(const Step& step) {
  const std::vector<std::string>& w = step.words;
  std::vector<int64_t> rect;
  if (w.size() >= 3) {
    std::istringstream fields(w[1]);
    for (std::string field; std::getline(fields, field, ',');) {
      const std::optional<int64_t> value = number(field);
      // Stopping early leaves fewer than four values, and the size check below then refuses the
      // step: 10,20,300,x gives three.
      if (!value || *value < 0) break;
      rect.push_back(*value);
    }
  }
  const std::optional<platform::media::VideoPatternLook::Means> wanted =
      w.size() >= 3 ? platform::media::VideoPatternLook::patternMeans(w[2]) : std::nullopt;
  if (rect.size() != 4 || rect[2] == 0 || rect[3] == 0 || !wanted) {
    lastProblem_ = w[0] + " X,Y,W,H back|front|green|violet|blue|amber [SECONDS]";
    return Outcome::kFailed;
  }
  const bool still = w[0] == "picture";
  // Two looks at least this far apart: the camera makes a few pictures in between.
  constexpr auto kLooksApart = std::chrono::milliseconds(200);
  const Clock::time_point now = Clock::now();
  if (videoLook_ && now - videoLookAt_ < kLooksApart) return Outcome::kNotYet;
  // Drawn at one pixel per point: the rectangle's points are its pixels.
  const std::shared_ptr<UIImage> drawn =
      platform::uikit::Snapshot::imageOfView(*UIWindow::keyWindow(), 1);
  std::optional<platform::media::VideoPatternLook::Look> look =
      drawn ? platform::media::VideoPatternLook::lookAt(*drawn, rect[0], rect[1], rect[2], rect[3])
            : std::nullopt;
  // The rectangle is fixed by the script, so this fails at once instead of waiting.
  if (!look) {
    lastProblem_ = "the rectangle lies outside the window";
    return Outcome::kFailed;
  }
  char seen[160];
  std::snprintf(seen, sizeof seen, "means Y %.1f U %.1f V %.1f, the pattern's %.1f %.1f %.1f",
                look->means.y, look->means.u, look->means.v, wanted->y, wanted->u, wanted->v);
  lastProblem_ = seen;
  if (!platform::media::VideoPatternLook::near(look->means, *wanted)) {
    // A look that does not match breaks the chain, so movement is judged only between two matching
    // looks with no mismatch seen between them.
    videoLook_.reset();
    return Outcome::kNotYet;
  }
  if (still) {
    output_(std::string("  ") + seen);
    return Outcome::kDone;
  }
  // The first matching look has nothing to be compared with and never counts as moved. It is
  // stored, attempts within the next 200 milliseconds are skipped, and the look after that is
  // compared with it.
  const bool moved = videoLook_ && platform::media::VideoPatternLook::moved(*videoLook_, *look);
  if (videoLook_ && !moved) lastProblem_ += ", not moving";
  // Replaced only after the comparison has read the older look, so the next one is compared with
  // the newest.
  videoLook_ = std::move(look);
  videoLookAt_ = now;
  if (!moved) return Outcome::kNotYet;
  output_(std::string("  ") + seen);
  return Outcome::kDone;
}

// Two runs keep in step through a shared folder: signal creates a file of the given name and await
// looks for it.
ScriptRunner::Outcome ScriptRunner::signalPair(const Step& step) {
  const std::vector<std::string>& w = step.words;
  // A signal names a file in the pair's folder: plain names only.
  const bool plain =
      w.size() > 1 && !w[1].empty() && std::all_of(w[1].begin(), w[1].end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      });
  if (!plain) {
    lastProblem_ = w[0] + " needs a name of letters, digits, '-' and '_'";
    return Outcome::kFailed;
  }
  // Alone, nobody listens and nobody is waited for (a test may play the other side itself).
  if (pairFolder_.empty()) return Outcome::kDone;
  const std::filesystem::path mark = std::filesystem::path(pairFolder_) / w[1];
  if (w[0] == "await") {
    std::error_code error;
    // The file is not removed here, so a signal given before the other side waits is not lost, and
    // several waits for one name are all met. Use a new name for each meeting point.
    if (std::filesystem::exists(mark, error)) return Outcome::kDone;
    lastProblem_ = "the other instance did not signal " + w[1];
    return Outcome::kNotYet;
  }
  // The unnamed stream closes at the end of this statement, so the file is written out before its
  // existence is checked.
  std::ofstream(mark.string(), std::ios::binary | std::ios::trunc) << "\n";
  std::error_code error;
  if (std::filesystem::exists(mark, error)) return Outcome::kDone;
  lastProblem_ = "cannot write " + mark.string();
  return Outcome::kFailed;
}

// Reports the step and the reason, then the texts on screen and a picture of it, and ends the run
// with status 1. Without a key window only the first line is written.
void ScriptRunner::fail(const Step& step, const std::string& why) {
  output_("  FAILED  " + std::to_string(step.line) + ": " + step.text + "  (" + why + ")");
  if (UIWindow* window = UIWindow::keyWindow()) {
    std::string texts;
    for (const std::string& text : TestUser::textsIn(*window)) texts += " [" + text + "]";
    output_("  on screen:" + texts);
    const std::string path = (std::filesystem::path(snapshotFolder_) / "failed.png").string();
    // The path is announced only if the picture was written; a failure to write it does not change
    // the outcome of the run.
    if (platform::uikit::Snapshot::writePNG(*window, path, kSnapshotScale)) {
      output_("  screen written to " + path);
    }
  }
  finish(1);
}

void ScriptRunner::finish(int status) {
  // Stopped before the callback is called, so no further poll can start while the caller handles
  // the result.
  if (timer_) timer_->invalidate();
  timer_.reset();
  // The callback is taken out of the member first, so it is called at most once even if finish is
  // reached again. Nothing of the runner is touched after the call.
  if (auto finished = std::exchange(finished_, {})) finished(status);
}
