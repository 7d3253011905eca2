#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECError.h"

class ECCreateMeetingParams;
class ECMeetingMember;
class ECMeetingRoom;
class ECVoIPAccount;
class UIView;

// The meeting operations the application reaches through ECDevice::meetingManager: voice rooms
// (type 1), video conferences (type 2) and intercoms (type 3). Called on the main thread. Each
// completion takes an ECError first (200 success; 170002 or 170486 a refusal with its
// description; a core code; else the server's reason) and runs on the main thread: a refusal or a
// request the core refuses 0.5 seconds after the call, on the calling thread's run loop. A
// completion may be empty. A value that is "none" is an empty optional or a null pointer.
class ECMeetingManager {
 public:
  using TextCompletion =
      std::function<void(const ECError& error, const std::optional<std::string>& text)>;
  using MembersCompletion = std::function<void(
      const ECError& error,
      const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members)>;
  using RoomsCompletion = std::function<void(
      const ECError& error, const std::optional<std::vector<std::shared_ptr<ECMeetingRoom>>>& rooms)>;
  using AccountCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECVoIPAccount>& member)>;
  // The conference and member of a member-video request or cancel, as they were sent.
  using MemberVideoCompletion = std::function<void(
      const ECError& error, const std::string& meetingNumber, const std::string& member)>;

  virtual ~ECMeetingManager() = default;

  // Creates a room; type 0 and voice mode 0 become 1 in `params`. The completion gets the room
  // number, or, with `autoJoin`, the outcome of joining it.
  virtual void createMultMeetingByType(const std::shared_ptr<ECCreateMeetingParams>& params,
                                       TextCompletion completion) = 0;
  // Joins a room by calling its number (a video call for type 2); the completion gets the room
  // number once the call is answered, or the failure.
  virtual void joinMeeting(const std::string& meetingNumber, int64_t meetingType,
                           const std::string& password, TextCompletion completion) = 0;
  virtual void queryMeetingMembersByMeetingType(int64_t meetingType,
                                                const std::string& meetingNumber,
                                                MembersCompletion completion) = 0;
  virtual void removeMemberFromMultMeetingByMeetingType(
      int64_t meetingType, const std::string& meetingNumber,
      const std::shared_ptr<ECVoIPAccount>& member, AccountCompletion completion) = 0;
  // Leaves the running meeting: releases the conference media and the meeting call. YES.
  virtual bool exitMeeting() = 0;
  virtual void deleteMultMeetingByMeetingType(int64_t meetingType,
                                              const std::string& meetingNumber,
                                              TextCompletion completion) = 0;
  virtual void listAllMultMeetingsByMeetingType(int64_t meetingType,
                                                const std::optional<std::string>& keywords,
                                                RoomsCompletion completion) = 0;
  // Invites engine accounts, or phone numbers when `isLandingCall`.
  virtual void inviteMembersJoinToVoiceMeeting(const std::string& meetingNumber,
                                               bool isLandingCall,
                                               const std::vector<std::string>& members,
                                               TextCompletion completion) = 0;
  virtual void inviteMembersJoinMultiMediaMeeting(const std::string& meetingNumber,
                                                  bool isLandingCall,
                                                  const std::vector<std::string>& members,
                                                  TextCompletion completion) = 0;
  // Creates an intercom and joins it; the completion gets the join's outcome.
  virtual void createInterphoneMeetingWithMembers(const std::vector<std::string>& members,
                                                  TextCompletion completion) = 0;
  // The completion gets the account holding the microphone.
  virtual void controlMicInInterphoneMeeting(const std::string& interphoneId,
                                             TextCompletion completion) = 0;
  virtual void releaseMicInInterphoneMeeting(const std::string& interphoneId,
                                             TextCompletion completion) = 0;
  virtual void publishSelfVideoFrameInVideoMeeting(const std::string& meetingNumber,
                                                   TextCompletion completion) = 0;
  virtual void cancelPublishSelfVideoFrameInVideoMeeting(const std::string& meetingNumber,
                                                         TextCompletion completion) = 0;
  // The core's result code.
  virtual int setVideoConferenceAddr(const std::string& address) = 0;
  // One member's published video of a video conference, taken from `port` of the conference
  // server and shown in `displayView` (not owned; it must outlive the member's video), and
  // cancelled again. Each completion runs once.
  virtual void requestMemberVideoWithAccount(const std::string& account, UIView* displayView,
                                             const std::string& meetingNumber,
                                             const std::optional<std::string>& password,
                                             int64_t port, MemberVideoCompletion completion) = 0;
  virtual void cancelMemberVideoWithAccount(const std::string& account,
                                            const std::string& meetingNumber,
                                            const std::optional<std::string>& password,
                                            MemberVideoCompletion completion) = 0;
};
