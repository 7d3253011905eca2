#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "engine/client/ECMeetingManager.h"

class ECDevice;
class UIView;

// The meeting manager behind ECDevice::meetingManager. Requests the server answers are checked,
// handed to the core and kept as pending records under the core's client number until the
// device's meeting answers complete them; a join is a call to the room number, kept under the
// call id and completed by the call events. ECShareData's `runningType` guards calls and
// meetings: a join is refused while anything runs.
//
// The password of a room is never sent in plain text: it goes enciphered by the core under the key
// of the setting "engineclient.meeting_password_key" (default kDefaultPasswordKey), Base64.
//
// Threads: main thread only; refusals reach their completion 0.5 seconds later on the calling
// thread's run loop.
class ECMeetingManagerImplement : public ECMeetingManager {
 public:
  using Block = std::function<void()>;

  static constexpr const char* kPasswordKeySetting = "engineclient.meeting_password_key";
  static constexpr const char* kDefaultPasswordKey = "7E4D2B90C6A1F385D07B9E24A6C1538F";
  // The caller data of a join: tel, the nickname and the encoded password.
  static constexpr const char* kJoinCallerData = "tel=;nickname=%s;confpwd=%s";
  // A join's record under its call id: argv2 holds this mark.
  static constexpr int64_t kMeetingJoinMark = 2;

  // initWithDevice:; keeps the device without owning it.
  explicit ECMeetingManagerImplement(std::weak_ptr<ECDevice> device);
  ~ECMeetingManagerImplement() override;
  ECMeetingManagerImplement(const ECMeetingManagerImplement&) = delete;
  ECMeetingManagerImplement& operator=(const ECMeetingManagerImplement&) = delete;

  void performBlockOnMainThread(Block block);
  void performBolockDelayOnCurThread(Block block);
  void callBlock(const Block& block) const;

  // The encoded form of a room password; empty for an empty password.
  static std::string encodedPassword(const std::string& password);

  // ECMeetingManager
  void createMultMeetingByType(const std::shared_ptr<ECCreateMeetingParams>& params,
                               TextCompletion completion) override;
  void joinMeeting(const std::string& meetingNumber, int64_t meetingType,
                   const std::string& password, TextCompletion completion) override;
  // With `isKey` NO the call carries no password.
  void joinMeeting(const std::string& meetingNumber, int64_t meetingType,
                   const std::string& password, bool isKey, TextCompletion completion);
  void queryMeetingMembersByMeetingType(int64_t meetingType, const std::string& meetingNumber,
                                        MembersCompletion completion) override;
  void removeMemberFromMultMeetingByMeetingType(int64_t meetingType,
                                                const std::string& meetingNumber,
                                                const std::shared_ptr<ECVoIPAccount>& member,
                                                AccountCompletion completion) override;
  bool exitMeeting() override;
  void deleteMultMeetingByMeetingType(int64_t meetingType, const std::string& meetingNumber,
                                      TextCompletion completion) override;
  void listAllMultMeetingsByMeetingType(int64_t meetingType,
                                        const std::optional<std::string>& keywords,
                                        RoomsCompletion completion) override;
  void inviteMembersJoinToVoiceMeeting(const std::string& meetingNumber, bool isLandingCall,
                                       const std::vector<std::string>& members,
                                       TextCompletion completion) override;
  void inviteMembersJoinMultiMediaMeeting(const std::string& meetingNumber, bool isLandingCall,
                                          const std::vector<std::string>& members,
                                          TextCompletion completion) override;
  void createInterphoneMeetingWithMembers(const std::vector<std::string>& members,
                                          TextCompletion completion) override;
  void controlMicInInterphoneMeeting(const std::string& interphoneId,
                                     TextCompletion completion) override;
  void releaseMicInInterphoneMeeting(const std::string& interphoneId,
                                     TextCompletion completion) override;
  void publishSelfVideoFrameInVideoMeeting(const std::string& meetingNumber,
                                           TextCompletion completion) override;
  void cancelPublishSelfVideoFrameInVideoMeeting(const std::string& meetingNumber,
                                                 TextCompletion completion) override;
  int setVideoConferenceAddr(const std::string& address) override;

  // Conference member video: a request the core accepts waits under its conference (as sent)
  // and member until the core's answer runs its completion, once; two for one member complete
  // in order.
  void requestMemberVideoWithAccount(const std::string& account, UIView* displayView,
                                     const std::string& meetingNumber,
                                     const std::optional<std::string>& password, int64_t port,
                                     MemberVideoCompletion completion) override;
  void cancelMemberVideoWithAccount(const std::string& account, const std::string& meetingNumber,
                                    const std::optional<std::string>& password,
                                    MemberVideoCompletion completion) override;
  // The completion waiting for the answer of a request (`cancel` off) or a cancel for
  // `conference` as the core was given it and `member`; removed as it is returned.
  MemberVideoCompletion takeMemberVideoCompletion(bool cancel, const std::string& conference,
                                                  const std::string& member);
  // The member account as sent: as given when it begins with "8", has 14 or 16 characters and
  // begins with the application prefix, else "<prefix>$<account>".
  static std::string memberVideoAccount(const std::string& account);
  // The meeting number as sent: from 30 characters on its 16 characters from position 14, from 22
  // on its 8 from there, else as given; a shortened number is kept in `longMeetingDic`.
  static std::string memberVideoMeetingNumber(const std::string& meetingNumber);

  std::weak_ptr<ECDevice> device;
  std::string userName;             // the nickname a join carries; nothing sets it
  std::string curCallingMeetingId;  // the call id of the last successful join
  std::string strCapability;
  std::string vrlValidate;
  std::string lastTimeStr;

 private:
  void invite(const std::string& meetingNumber, bool isLandingCall,
              const std::vector<std::string>& members, TextCompletion completion);
  void microphone(bool take, const std::string& interphoneId, TextCompletion completion);
  void video(bool publish, const std::string& meetingNumber, TextCompletion completion);
  // A member-video request or cancel: refused with `problem` when set, else its account completed
  // and its number shortened, handed to `send` and kept until its answer.
  void memberVideo(bool cancel, const char* problem, const std::string& account,
                   const std::string& meetingNumber, MemberVideoCompletion completion,
                   const std::function<int(const char* conference, const char* member)>& send);

  // Waiting member-video completions by (cancel, conference as sent, member as sent); main thread.
  std::map<std::tuple<bool, std::string, std::string>, std::deque<MemberVideoCompletion>>
      memberVideoPending_;
};
