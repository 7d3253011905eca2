#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class ECCallStateMachine;

// Member video of video conferences: for each member whose video the application wants, a
// receive-only video channel of its own, a text request to the conference server sent over UDP
// through that channel ("kalvendropyt[client_id:...,req_type:N]": type 1 to the server port, the
// same as type 3 to port + 1, type 0 cancels), the server's reply, and the member's video
// rendered into the application's window. No call session is involved.
//
// Any thread: the operations run on the caller's thread, replies and the clean-up on the call
// thread; all of them take the member-video lock, which is released before calling the media
// engine and before reporting to the core.
class VideoConferenceMembers {
 public:
  static constexpr size_t kMaxConferenceField = 99;  // conference number and password
  static constexpr size_t kMaxRequestText = 512;
  static constexpr int32_t kReplyTimeoutMilliseconds = 6000;
  static constexpr int64_t kReplyCleanUpSeconds = 5;

  explicit VideoConferenceMembers(ECCallStateMachine& machine) : machine_(machine) {}

  int setVideoConferenceAddr(const char* address);
  int setVideoConferenceLocalNamePrefix(const char* prefix);
  // 0 when the requests were sent; -1 no member, -2 no window, -3 no conference number, -5 no own
  // account, -6 no server address, -7 the member's record is missing; 171500 a conference number
  // or password over 99 characters or a request text over 512 bytes (nothing created or sent);
  // the media layer's result when the member's channel could not be made or no local port pair
  // could be bound (BindLocalPortPair; nothing registered, nothing sent).
  int requestMemberVideo(const char* conferenceNo, const char* password, const char* member,
                         void* window, int port);
  // 0 when the cancel was sent and the member released; -1, -3, -6, -7 as above. The release
  // completes the cancel: it is reported at once with status 0 (with the conference number given
  // here), since the server's reply to the cancel finds no member left to report it.
  int stopMemberVideo(const char* conferenceNo, const char* password, const char* member);
  // 0; -4 when the member is not registered.
  int resetVideoConfWindow(const char* member, void* window);
  int releaseVideoConference();

  // A reply of the conference server on a member channel (call thread).
  void OnReply(int channel, int status, int payload);
  // Ends members that waited more than 5 s for a reply or got a refusal (call thread), with or
  // without a local name prefix.
  void CleanUp();
  // The conference number and member account of a member channel. Takes only the names lock, never
  // held across a media call: the engine asks this from a decoder's picture while it holds its
  // own locks, which a media call under the member-video lock may be waiting for.
  bool memberOfChannel(int channel, std::string* conferenceNo, std::string* member);

  size_t memberCountForTest();
  std::string prefixForTest();

 private:
  struct VideoConferenceDesc {
    std::string member;
    int localPort = 0;
    void* window = nullptr;
    int awaitingReply = 0;
    int64_t requestTime = 0;  // the clock's monotonic seconds
    int lastStatus = -1;
    int state = 0;            // 0 preparing, 1 request sent, 3 rendering, 4 cancel sent
    uint16_t serverPort = 0;  // network byte order
    uint64_t timerId = 0;
  };
  enum State { kPreparing = 0, kRequestSent = 1, kRendering = 3, kCancelSent = 4 };

  // A cancel ends with the member's release; only the application's own cancel is reported.
  enum class CancelReport { kReport, kQuiet };
  int stopMember(const char* conferenceNo, const char* password, const char* member,
                 CancelReport report);
  // What a cancel sends and releases once the member-video lock is let go.
  struct Cancel {
    int channel = -1;
    VideoConferenceDesc record;
    std::string text;
    std::string serverAddress;
  };
  // Takes the member out of the lists and fills `cancel`.
  int cancelLocked(const char* conferenceNo, const char* password, const char* member,
                   Cancel* cancel);
  // Makes, binds and lists the member's receive-only channel (or finds the one another thread
  // listed meanwhile) into `made`; takes the member-video lock only to list it.
  int makeChannel(const char* member, int port, const std::string& serverAddress, int* made);
  std::string requestTextLocked(const std::string& member, const std::string& password,
                                char type) const;
  // Lists the member of `channel` for memberOfChannel (none: no longer listed); the conference
  // number as it stands.
  void nameLocked(int channel, const char* member);
  void nameConferenceLocked();
  // Stops rendering (when accepted) and receiving, deletes the channel; without the lock.
  void releaseChannel(int channel, const VideoConferenceDesc& record);

  ECCallStateMachine& machine_;
  std::mutex lock_;
  // Guarded by lock_.
  std::string serverAddress_;
  std::string prefix_;
  std::string conferenceNo_;
  std::string password_;
  std::map<int, VideoConferenceDesc> videoConferenceM;       // channel -> member
  std::map<std::string, int> videoConferencePairSipChannel;  // member -> channel
  // What memberOfChannel reads, copied under both locks; taken after lock_.
  std::mutex namesLock_;
  std::string namedConference_;           // Guarded by namesLock_.
  std::map<int, std::string> channelNames_;  // channel -> member; guarded by namesLock_.
};
