#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>

class ECDevice;

namespace conferenceviews {
class MemberViews;
}  // namespace conferenceviews

// The video conference commands of call_peer, through the device's meeting manager and the
// member views (made at the first need). Each is answered once its completion ran:
//   film <camera 0|1> <y4m file>            the camera films the file from then on
//   publish <number>                        record "meeting published <code> <number>"
//   unpublish <number>                      record "meeting unpublished <code> <number>"
//   watch <number> <account> <address:port> the member's video in its own view; record
//                                           "meeting watched <code> <account>"
//   unwatch <number> <account>              record "meeting unwatched <code> <account>"; the
//                                           view goes
//   drawn <account> [png file]              record "drawn <bars> <change>" (ConferenceViews.h);
//                                           the view's picture into the file when named
// False when `command` is none of these.
bool RunConferenceCommand(ECDevice& device, std::unique_ptr<conferenceviews::MemberViews>& views,
                          const std::string& command, std::istringstream& arguments,
                          const std::function<void(bool)>& done);
