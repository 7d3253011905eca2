#pragma once

#include <cstdint>

class ECserviceManage;

// The service manager's ten meeting request builders (voice rooms, video conferences, intercoms).
// The rules are the group builders' (GroupRequests): 171130 for a missing required argument
// with the client number left as it was, then QueueRequest (0 or 171132). No meeting request
// names the acting user. Joining a room is a call and is not built here.
//
// Threads: any; several callers at once.
class MeetingRequests {
 public:
  // The meeting type whose member query is the intercom's own request.
  static constexpr int kInterphoneMeetingType = 3;

  explicit MeetingRequests(ECserviceManage& manager);

  int AsynCreateMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomName,
                                  const char* password, const char* keywords, int voiceMode,
                                  int square, bool autoClose, bool autoDelete);
  int AsynQueryMeetingMembers(unsigned int* clientNo, int meetingType, const char* roomId);
  int AsynQueryInterphoneMembers(unsigned int* clientNo, const char* roomId);
  int AsynDismissMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId);
  int AsynQueryMultimediaMeetings(unsigned int* clientNo, int meetingType, const char* keywords);
  int AsynInviteJoinMultimediaMeeting(unsigned int* clientNo, const char* roomId, bool isPhone,
                                      const char* const* members, int memberCount, bool isSpeak,
                                      bool isListen, const char* displayNumber);
  int AsynDeleteMemberMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId,
                                        const char* member, bool isAccount);
  int AsynCreateInterphoneMeeting(unsigned int* clientNo, const char* const* members,
                                  int memberCount);
  int AsynControlInterphoneMic(unsigned int* clientNo, bool isControl, const char* interphoneId);
  // `type` is the envelope's: 57 publishes, 58 withdraws.
  int AsynPublishVideo(unsigned int* clientNo, const char* roomId, uint32_t type);

 private:
  ECserviceManage& manager_;
};
