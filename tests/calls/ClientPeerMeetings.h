#pragma once

#include <functional>
#include <sstream>
#include <string>

class ECDevice;

// The meeting commands of call_peer, through the device's meeting manager. Each is answered once
// its completion ran, after the record "meeting <what> <code> <value>":
//   create <name> <password|-> <autojoin 0|1>   "created", the room number
//   join <type> <number> <password|->           "joined", the room number
//   exit                                        no record (exitMeeting)
//   rooms                                       "rooms", "<number>/<joined>" comma-separated
//   members <type> <number>                     "members", the accounts comma-separated
//   kick <number> <account>                     "kicked", the account
//   dismiss <number>                            "dismissed", the room number
//   invite <number> <account>                   "invited", the room number
//   intercom <account,...>                      "intercom", its id (the creator joins it)
//   floor take|release <id>                     "floor", the microphone's holder
// The code is the completion's error code. False when `command` is none of these.
bool RunMeetingCommand(ECDevice& device, const std::string& command, std::istringstream& arguments,
                       const std::function<void(bool)>& done);
