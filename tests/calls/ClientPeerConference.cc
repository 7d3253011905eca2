/*
 * Runs one conference command per call: the command word picks a branch, the rest of the stream
 * supplies its arguments, and the outcome goes back through done. film, drawn and requests refused
 * here answer before the function returns; the others hand the meeting manager a callback that
 * writes a record and then answers. The member views live in the caller's unique_ptr, so a view
 * made by watch is still there for a later drawn or unwatch.
 */
#include "tests/calls/ClientPeerConference.h"

#include <cstdlib>
#include <optional>

#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "platform/media/AVCaptureDevice.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/ConferenceViews.h"

namespace {

namespace PeerRecords = testbed::PeerRecords;

void recordConference(const std::string& what, const ECError& error, const std::string& value) {
  PeerRecords::write("meeting", what + " " + std::to_string(error.errorCode) + " " + value);
}

}  // namespace

bool RunConferenceCommand(ECDevice& device, std::unique_ptr<conferenceviews::MemberViews>& views,
                          const std::string& command, std::istringstream& arguments,
                          const std::function<void(bool)>& done) {
  static const char* const kCommands[] = {"film",    "publish", "unpublish",
                                          "watch",   "unwatch", "drawn"};
  // An unknown word returns false with the arguments unread and done uncalled, so the caller can
  // still offer both to another handler.
  bool known = false;
  for (const char* name : kCommands) known = known || command == name;
  if (!known) return false;
  if (command == "film") {
    int camera = 0;
    std::string path;
    arguments >> camera >> path;
    platform::AVCaptureDevice::setVideoFileForTest(
        camera == 0 ? platform::AVCaptureDevicePositionBack : platform::AVCaptureDevicePositionFront,
        path);
    done(!path.empty());
    return true;
  }
  if (!views) views = std::make_unique<conferenceviews::MemberViews>();
  std::string first;
  std::string account;
  arguments >> first;
  if (command == "drawn") {
    std::string png;
    arguments >> png;
    if (!png.empty()) views->writePNG(first, png);
    // This look replaces the stored one, so the change it reports is measured from the previous
    // drawn for the same account.
    const std::optional<conferenceviews::Look> look = views->look(first);
    if (look) PeerRecords::write("drawn", conferenceviews::LookText(*look));
    done(look.has_value());
    return true;
  }
  std::shared_ptr<ECMeetingManager> meetings = device.meetingManager;
  if (!meetings) {
    done(false);
    return true;
  }
  const std::string& number = first;
  if (command == "publish" || command == "unpublish") {
    const bool publish = command == "publish";
    // The callback copies done and command because it may run after this function has returned.
    // done(true) means the request completed; whether it succeeded shows only in the recorded
    // code.
    auto answered = [done, command](const ECError& error, const std::optional<std::string>& text) {
      recordConference(command + "ed", error, text.value_or(""));
      done(true);
    };
    if (publish) {
      meetings->publishSelfVideoFrameInVideoMeeting(number, answered);
    } else {
      meetings->cancelPublishSelfVideoFrameInVideoMeeting(number, answered);
    }
    return true;
  }
  arguments >> account;
  if (command == "watch") {
    std::string source;
    arguments >> source;
    // With host:5004 the colon is at 4, so the address becomes host and the port is parsed from
    // index 5 as 5004.
    const size_t colon = source.find(':');
    if (colon == std::string::npos) {
      done(false);
      return true;
    }
    (void)meetings->setVideoConferenceAddr(source.substr(0, colon));
    meetings->requestMemberVideoWithAccount(
        account, &views->viewFor(account), number, std::nullopt,
        std::atoll(source.c_str() + colon + 1),
        [done, account](const ECError& error, const std::string&, const std::string&) {
          recordConference("watched", error, account);
          done(true);
        });
    return true;
  }
  // unwatch: the view goes once the member's video is over.
  conferenceviews::MemberViews* kept = views.get();
  meetings->cancelMemberVideoWithAccount(
      account, number, std::nullopt,
      [done, account, kept](const ECError& error, const std::string&, const std::string&) {
        // Any other code keeps the view, so drawn still finds it after a failed cancel. kept is a
        // raw pointer, so the views must outlive this callback.
        if (error.errorCode == 200) kept->release(account);
        recordConference("unwatched", error, account);
        done(true);
      });
  return true;
}
