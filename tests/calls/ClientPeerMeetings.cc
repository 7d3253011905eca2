/*
 * Turns one text command into one request to the device's meeting manager and reports how it
 * ended. Arguments are read off the stream in the order they were typed, so the order of the reads
 * in each branch is part of the command's format. Apart from exit, which is answered at once with
 * the manager's own result, an accepted request is answered from its completion: the record is
 * written first and done(true) follows, whatever the error code. done(false) without a record
 * means that no request was made.
 */
#include "tests/calls/ClientPeerMeetings.h"

#include <memory>
#include <optional>
#include <vector>

#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/MeetingLines.h"

namespace {

namespace PeerRecords = testbed::PeerRecords;

void record(const std::string& what, const ECError& error, const std::string& value) {
  PeerRecords::write("meeting", what + " " + std::to_string(error.errorCode) + " " + value);
}

// "-" stands for an empty word.
std::string wordOf(std::istringstream& arguments) {
  // A word missing from the stream also comes back empty, since the failed read leaves the string
  // as it was.
  std::string word;
  arguments >> word;
  return word == "-" ? std::string() : word;
}

// Empty items are dropped: "a,,b," gives a and b, and an empty text gives an empty list.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream items(text);
  for (std::string part; std::getline(items, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool RunMeetingCommand(ECDevice& device, const std::string& command, std::istringstream& arguments,
                       const std::function<void(bool)>& done) {
  std::shared_ptr<ECMeetingManager> meetings = device.meetingManager;
  static const char* const kCommands[] = {"create", "join",    "exit",   "rooms",    "members",
                                          "kick",   "dismiss", "invite", "intercom", "floor"};
  // The name is checked before the manager, so a word from another command set returns false even
  // when the device has no manager.
  bool known = false;
  for (const char* name : kCommands) known = known || command == name;
  if (!known) return false;
  if (!meetings) {
    done(false);
    return true;
  }
  // Builds the callback shared by the commands that answer with a text. It holds copies of done
  // and what, since the manager may call it after this function has returned; a missing value is
  // recorded as empty.
  const auto text = [done](const std::string& what) {
    return [done, what](const ECError& error, const std::optional<std::string>& value) {
      record(what, error, value.value_or(""));
      done(true);
    };
  };
  if (command == "create") {
    auto params = std::make_shared<ECCreateMeetingParams>();
    int autoJoin = 0;
    params->meetingName = wordOf(arguments);
    params->meetingPwd = wordOf(arguments);
    arguments >> autoJoin;
    params->autoJoin = autoJoin != 0;
    meetings->createMultMeetingByType(params, text("created"));
  } else if (command == "join") {
    int64_t type = 0;
    std::string number;
    arguments >> type >> number;
    meetings->joinMeeting(number, type, wordOf(arguments), text("joined"));
  } else if (command == "exit") {
    done(meetings->exitMeeting());
  } else if (command == "rooms") {
    meetings->listAllMultMeetingsByMeetingType(
        1, std::nullopt,
        [done](const ECError& error,
               const std::optional<std::vector<std::shared_ptr<ECMeetingRoom>>>& rooms) {
          std::vector<std::string> texts;
          // An absent list is treated as an empty one, so a completion without rooms still writes
          // its record and answers.
          for (const auto& room : rooms.value_or(std::vector<std::shared_ptr<ECMeetingRoom>>())) {
            texts.push_back(room->roomNo + "/" + std::to_string(room->joinNum));
          }
          record("rooms", error, meetinglines::Joined(texts));
          done(true);
        });
  } else if (command == "members") {
    int64_t type = 0;
    std::string number;
    arguments >> type >> number;
    meetings->queryMeetingMembersByMeetingType(
        type, number,
        [done](const ECError& error,
               const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members) {
          std::vector<std::string> texts;
          for (const auto& member :
               members.value_or(std::vector<std::shared_ptr<ECMeetingMember>>())) {
            // The member's run-time class decides which field is listed. A member of neither class
            // is left out, as is a voice member without an account object; an account object whose
            // name is unset adds an empty text.
            if (auto* voice = dynamic_cast<ECMultiVoiceMeetingMember*>(member.get())) {
              if (voice->account) texts.push_back(voice->account->account.value_or(""));
            } else if (auto* intercom = dynamic_cast<ECInterphoneMeetingMember*>(member.get())) {
              texts.push_back(intercom->number);
            }
          }
          record("members", error, meetinglines::Joined(texts));
          done(true);
        });
  } else if (command == "kick") {
    std::string number;
    auto member = std::make_shared<ECVoIPAccount>();
    member->isVoIP = true;
    arguments >> number;
    member->account = wordOf(arguments);
    meetings->removeMemberFromMultMeetingByMeetingType(
        1, number, member,
        [done](const ECError& error, const std::shared_ptr<ECVoIPAccount>& removed) {
          // The recorded account comes from the completion, not from the command, and is empty
          // when the completion names none.
          record("kicked", error, removed && removed->account ? *removed->account : "");
          done(true);
        });
  } else if (command == "dismiss") {
    meetings->deleteMultMeetingByMeetingType(1, wordOf(arguments), text("dismissed"));
  } else if (command == "invite") {
    // The number is read in its own statement because C++ does not fix the order in which call
    // arguments are evaluated: two reads inside the call could swap number and account.
    const std::string number = wordOf(arguments);
    meetings->inviteMembersJoinToVoiceMeeting(number, /*isLandingCall=*/false, {wordOf(arguments)},
                                              text("invited"));
  } else if (command == "intercom") {
    meetings->createInterphoneMeetingWithMembers(split(wordOf(arguments)), text("intercom"));
  } else {
    // Only floor gets here, because unknown words returned above; a name added to kCommands needs
    // its own branch before this one. Both actions record under floor, and any other action is
    // answered false.
    const std::string action = wordOf(arguments);
    const std::string id = wordOf(arguments);
    if (action == "take") {
      meetings->controlMicInInterphoneMeeting(id, text("floor"));
    } else if (action == "release") {
      meetings->releaseMicInInterphoneMeeting(id, text("floor"));
    } else {
      done(false);
    }
  }
  return true;
}
