#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/VideoPatternLook.h"

class UIControl;

namespace platform {
class HTTPClient;
class Timer;
}  // namespace platform

// Plays a person using the program, from a script of one step a line ('#' starts a comment;
// texts with spaces go in double quotes):
//
//   tap TEXT | tap #TAG | tap @X,Y tap the button or label showing TEXT (or the view tagged TAG,
//                                  or a finger at window point X,Y, where a view shows only a
//                                  part of itself too)
//   double-tap TARGET              double tap it (targets as for tap)
//   long-press TARGET              press it long
//   hold TARGET SECONDS [outside]  hold a finger on it for SECONDS of run-loop time, then lift it
//                                  on it (or dragged off it: outside)
//   press TARGET                   put a finger on the control TARGET names (targets as for tap)
//                                  and keep it there while the next steps run
//   lift TARGET [outside]          lift the finger "press TARGET" put down, on the control (or
//                                  dragged off it: outside), wherever it shows by then
//   tap-picture NAME               tap the middle of the picture NAME (a resource's name)
//   row TEXT                       select the table row showing TEXT
//   row-at N                       select row N (from 0) of the first section of the top-most
//                                  table on screen
//   back                           the top navigation bar's back button (or its left item; on
//                                  the chat module's home, closes it)
//   type #TAG TEXT                 type TEXT into the text field or text view tagged TAG (after
//                                  what it holds); a text field or text view may be named by
//                                  its placeholder (the top-most such field; "" for none)
//   return #TAG                    press return in that field or view
//   alert TITLE                    choose the alert or action sheet button TITLE
//   tab N                          pick tab N of the tab bar
//   wait TEXT [SECONDS]            wait until TEXT shows (default 30 s)
//   gone TEXT [SECONDS]            wait until TEXT no longer shows
//   snapshot NAME                  write the screen to NAME.png
//   background | active            the application enters the background / becomes active
//   push JSON                      a remote notification arrives
//   url URL                        another application opens this one with URL
//   sms #TAG MOBILE                read the SMS code sent to MOBILE and type it into field TAG
//   social success UID | social cancel | social no-account
//                                  the social service answers the sign-in waiting for it
//   push-login REGID               the push client signs in with the registration id REGID
//   engine-online [SECONDS]        wait until the engine has logged in
//   guide                          leaf through the first launch's guide pages and enter
//   item N                         select item N of the top-most photo grid on screen
//   circle                         push the followed hosts' photo circle on the selected tab
//   photo #RRGGBB                  the camera saves a photo of that colour to the phone's album
//   pushes [COUNT [SECONDS]]       collect the pushes the loopback server queued for the
//                                  signed-in user until COUNT (default 1) arrived, each handed
//                                  to the application as a remote notification
//   right-item                     the top navigation bar's right item (the search button)
//   search TEXT                    type TEXT into the search bar on screen and press search
//   contacts FILE                  the phone's address book becomes the JSON file FILE (read
//                                  anew at its next use; see platform::ABAddressBook)
//   chat-home                      present the chat module's home in a navigation controller of
//                                  its own over the tab bar, in place of one shown (the module
//                                  told the signed-in account first); the steps that act on the
//                                  selected tab act on it while it shows
//   unread NAME N [SECONDS]        wait until the session row NAME shows N unread (0: no badge)
//   chat ID                        wait until the chat with account ID is on top
//   host ID                        push the page of host ID on the selected tab
//   clock SECONDS                  move the loopback store's clock on by SECONDS
//   clock to-booking SECONDS       move it on to SECONDS before the signed-in account's next
//                                  booking starts (both end once the store has answered)
//   sounds mark                    later sound counts start here (else at the program's start)
//   sounds NAME N [SECONDS]        wait until N or more plays of the system sound NAME (its
//                                  file's name without folder and extension; "vibration" the
//                                  vibration alert) happened since the mark; N = 0: none so far
//   signal NAME                    tell the other instance of a pair that NAME happened
//   await NAME [SECONDS]           wait until the other instance signalled NAME
//                                  (both go on at once when the program runs alone)
//   voice-call                     the chat on top of the selected tab calls its account
//   switch-media voice|video       the call under way asks the other side to switch it to voice
//                                  or video (its engine delegate answers)
//   microphone tone HZ | microphone speech "TEXT" | microphone silence
//                                  what the phone's microphone takes in from now on: a steady
//                                  tone, TEXT spoken once (made by espeak-ng and sox, once per
//                                  text) and silence after it, or silence
//   hear HZ [SECONDS]              wait until the last second the speaker played holds the
//                                  pitch HZ within 0.5 % above -30 dBFS (prints what it heard)
//   hear HZ,HZ... [without HZ[,HZ...]] [SECONDS]
//                                  the same for a mix: each tone within 0.5 % in pitch above
//                                  -40 dBFS, each tone after "without" 30 dB below the weakest
//                                  of them, the second above -30 dBFS throughout
//   quiet [SECONDS]                wait until the last second the speaker played lies below
//                                  -50 dBFS
//   speaker save NAME              write what the speaker played (its latest 30 s) to NAME.wav
//                                  beside the snapshots
//   speaker-level DB [SECONDS]     wait until the last second the speaker played reaches DB dBFS
//                                  (prints the level it reached)
//   pick N                         pick the library's picture N (from 0) in the picker on screen
//   shoot                          take a camera picture in the picker on screen
//   video-clip SECONDS             the chat on top takes a camera clip of SECONDS (a test
//                                  pattern, 800x600) as its video button's picker would
//   send-file FILE                 the chat on top sends FILE (copied to the documents folder)
//                                  as a file message
//   video X,Y,W,H PATTERN [SECONDS]
//                                  wait until the window's drawing in that rectangle (points)
//                                  shows the camera pattern PATTERN (back, front, green,
//                                  violet, blue, amber): each plane's mean within a tolerance of
//                                  the pattern's own in two looks 200 ms apart that differ, so
//                                  that neither a flat fill nor a frozen picture passes (prints
//                                  the means it saw)
//   picture X,Y,W,H PATTERN [SECONDS]
//                                  the same for a still picture (a camera's preview): each
//                                  plane's mean within the tolerance in one look
//   noise-suppression on|off       switch the engine's capture noise suppression (which takes a
//                                  steady tone for noise) for the calls that follow; waits until
//                                  the engine's call layer runs
//   echo-control on|off            the same for the engine's echo control (which takes a steady
//                                  tone coming in while another goes out for an echo of it)
//
// A pair of instances shares one folder (setPairFolder); a signal is a file named after it there.
// Each step waits (pumping the main run loop) until its target is on screen, acts through
// platform::uikit::TestUser and prints its line. A step unmet in time prints the line and the
// texts on screen, writes "failed.png" and ends the program with status 1. What is typed into a
// secure field is printed as stars. Main thread only.
class ScriptRunner {
 public:
  struct Step {
    int line = 0;
    std::string text;                // the line as written
    std::vector<std::string> words;  // verb and arguments
  };
  using Output = std::function<void(const std::string& line)>;

  static constexpr auto kDefaultPatience = std::chrono::seconds(30);

  // The steps of `script`; none (and `error` set) when a line cannot be read.
  static std::optional<std::vector<Step>> parse(const std::string& script, std::string* error);

  // `snapshotFolder`: where snapshots go. `smsURL`: the loopback server's SMS route.
  ScriptRunner(std::vector<Step> steps, std::string snapshotFolder, std::string smsURL,
               Output output);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Starts with the first step on the main run loop; when the script ends, `finished` is told
  // its status (0 passed, 1 failed).
  void start(std::function<void(int status)> finished);

  // The folder this instance and the other one of its pair signal each other through.
  void setPairFolder(std::string folder) { pairFolder_ = std::move(folder); }

 private:
  enum class Outcome { kDone, kNotYet, kFailed };

  void poll();
  // How long `step` may wait for its condition: its own SECONDS where it takes them.
  static std::chrono::seconds patienceOf(const Step& step);
  Outcome attempt(const Step& step);
  Outcome press(const Step& step);
  Outcome lift(const Step& step);
  Outcome readSms(const Step& step);
  Outcome collectPushes(const Step& step);
  Outcome signalPair(const Step& step);
  Outcome moveClock(const Step& step);
  Outcome setMicrophone(const Step& step);
  Outcome listen(const Step& step);
  // Several tones in the last second played, and tones that must be absent from it.
  Outcome listenForTones(const std::vector<double>& pitches, const std::vector<double>& absent);
  Outcome saveSpeaker(const Step& step);
  Outcome speakerLevel(const Step& step);
  Outcome usePicker(const Step& step);
  Outcome takeVideoClip(const Step& step);
  Outcome sendFile(const Step& step);
  Outcome countSounds(const Step& step);
  // noise-suppression and echo-control.
  Outcome setAudioProcessing(const Step& step);
  // video and picture.
  Outcome watchVideo(const Step& step);
  void fail(const Step& step, const std::string& why);
  void finish(int status);

  std::vector<Step> steps_;
  std::string snapshotFolder_;
  std::string smsURL_;
  std::string pairFolder_;  // empty when the program runs alone
  Output output_;
  std::function<void(int)> finished_;
  size_t next_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<platform::Timer> timer_;
  std::unique_ptr<platform::HTTPClient> http_;
  // The SMS code read for the current step: none until it arrives; "" when the read failed.
  std::shared_ptr<std::optional<std::string>> smsCode_;
  bool smsAsked_ = false;
  // The pushes of the current step: the answer of the route on its way (null while none asked),
  // and how many were handed to the application.
  std::shared_ptr<std::optional<std::string>> pushesReply_;
  size_t pushesHanded_ = 0;
  // The current clock step's outcome: none until the store answered; "" when the clock moved,
  // else the problem (null while nothing was asked).
  std::shared_ptr<std::optional<std::string>> clockMoved_;
  // The current pick's outcome: none until the picker gave the picture or failed to (null while
  // nothing was picked).
  std::shared_ptr<std::optional<bool>> picked_;
  std::string lastProblem_;
  // The samples of each text spoken so far, made once per text.
  std::map<std::string, std::vector<int16_t>, std::less<>> speech_;
  // The controls a finger is on, by the target word of the step that pressed them.
  std::map<std::string, std::shared_ptr<UIControl>, std::less<>> pressed_;
  bool secureTyping_ = false;  // the current step typed into a secure field
  size_t soundsMark_ = 0;      // the played-sounds journal's length at the last "sounds mark"
  // The current video step's last look that showed the pattern, and when it was taken.
  std::optional<platform::media::VideoPatternLook::Look> videoLook_;
  std::chrono::steady_clock::time_point videoLookAt_;
};
