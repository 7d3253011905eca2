/*
 * Asks a conference server, by small text messages over UDP, to send the video of single
 * conference members, and runs one video channel of the media engine for each. A member's life
 * spans two maps, videoConferencePairSipChannel (member to channel) and videoConferenceM (channel
 * to record), which change together under lock_. requestMemberVideo makes the channel and sends
 * the request, OnReply starts rendering when the server accepts, stopMember cancels, and CleanUp
 * drops requests that were refused or not answered in time. Engine and owner calls that make, feed
 * or delete channels are made after lock_ is released, so each method first copies what it needs
 * under the lock.
 */
#include "servicecore/source/call/VideoConferenceMembers.h"

#include <arpa/inet.h>

#include <optional>
#include <vector>

#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/call/CallOwner.h"
#include "servicecore/source/call/CallVideoLoss.h"
#include "servicecore/source/call/ECCallStateMachine.h"

namespace {

constexpr const char* kMarker = "kalvendropyt";
// Each type is a single character. requestMemberVideo depends on that when it turns a finished
// kTypeRequest text into a kTypeRequestRtcp one by overwriting one position.
constexpr char kTypeRequest = '1';
constexpr char kTypeRequestRtcp = '3';
constexpr char kTypeCancel = '0';
// The status of a cancel completed by the member's release.
constexpr int kCancelCompleted = 0;
constexpr int kRtcpModeCompound = 2;
// Marks "no channel yet" in requestMemberVideo and makeChannel, and is also the second argument
// given to ECML_stop_render.
constexpr int kNoDevice = -1;
constexpr size_t kVisibleDigits = 4;
// These codes are negative, so a caller can tell them from the 0 of success. makeChannel also
// returns kMissingMember when the engine reports no error but hands out no channel.
constexpr int kMissingMember = -1;
constexpr int kMissingWindow = -2;
constexpr int kMissingConferenceNo = -3;
constexpr int kNotRegistered = -4;
constexpr int kMissingSelfAccount = -5;
constexpr int kMissingServerAddress = -6;
constexpr int kMissingRecord = -7;

const char* orNull(const char* text) { return text ? text : "NULL"; }

// Accounts may be phone numbers: the log shows their last four characters.
std::string masked(const char* text) {
  // A null gives "NULL", so this may run before the arguments are checked. "1234567" becomes
  // "***4567", while a value of four characters or fewer, such as "1234", is returned unmasked.
  if (!text) return "NULL";
  const std::string value(text);
  if (value.size() <= kVisibleDigits) return value;
  return std::string(value.size() - kVisibleDigits, '*') +
         value.substr(value.size() - kVisibleDigits);
}

// Tells the log whether a password was passed, without its text.
const char* passwordForLog(const char* password) { return password ? "(hidden)" : "NULL"; }

}  // namespace

// A null or empty address is refused and leaves the earlier one in place. Requests and cancels
// fail with kMissingServerAddress until one has been set.
int VideoConferenceMembers::setVideoConferenceAddr(const char* address) {
  SERPHONE_LOG("%s,ip=%s\n", "setVideoConferenceAddr", orNull(address));
  if (!address || !*address) return kErrCallInvalidArgument;
  std::lock_guard<std::mutex> hold(lock_);
  serverAddress_ = address;
  return 0;
}

// The prefix stands directly before the own account in the client_id of each message. An empty one
// is refused here; releaseVideoConference is what clears it.
int VideoConferenceMembers::setVideoConferenceLocalNamePrefix(const char* prefix) {
  SERPHONE_LOG("%s,Prefix=%s\n", "setVideoConferenceLocalNamePrefix", orNull(prefix));
  if (!prefix || !*prefix) return kErrCallInvalidArgument;
  std::lock_guard<std::mutex> hold(lock_);
  prefix_ = prefix;
  return 0;
}

// The caller holds lock_, since prefix_ and conferenceNo_ are read here. The text ends in the type
// character and a closing bracket, so the type is always the second character from the end.
std::string VideoConferenceMembers::requestTextLocked(const std::string& member,
                                                      const std::string& password,
                                                      char type) const {
  std::string text = kMarker;
  text += "[client_id:" + prefix_ + machine_.selfAccount();
  text += ",conf_id:" + conferenceNo_;
  text += ",member_id:" + member;
  text += ",conf_pass:" + password;
  text += ",req_type:";
  text += type;
  text += "]";
  return text;
}

// Works in three stages: checks and lookup under lock_, channel creation without it, then the
// record is filled under lock_ again and the messages go out. A return of 0 means that the request
// was handed to the engine, not that the server agreed; the outcome reaches the owner through
// OnReply or CleanUp.
int VideoConferenceMembers::requestMemberVideo(const char* conferenceNo, const char* password,
                                               const char* member, void* window, int port) {
  // ECML_sendUDPPacket is given the port in network byte order, while makeChannel takes the plain
  // number. On a little-endian machine port 1234 (0x04D2) becomes 53764 (0xD204), which is what
  // the log prints as "port", with 1234 as "hport".
  const uint16_t serverPort = htons(static_cast<uint16_t>(port));
  SERPHONE_LOG("%s,conferenceNo=%s,confPasswd=%s,sipNo=%s,videoWindowC=%d,port=%d,hport=%d\n",
               "requestMemberVideo", orNull(conferenceNo), passwordForLog(password),
               masked(member).c_str(), static_cast<int>(reinterpret_cast<uintptr_t>(window)),
               serverPort, port);
  const char* name = "requestMemberVideo";
  const std::string self = machine_.selfAccount();
  std::string serverAddress;
  int channel = kNoDevice;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!member) {
      SERPHONE_LOG("[ERROR] %s,request video failed, sip no is null, check it!\n", name);
      return kMissingMember;
    }
    if (!window) {
      SERPHONE_LOG("[ERROR] %s,request video failed, video window is null, check it!\n", name);
      return kMissingWindow;
    }
    if (!conferenceNo) {
      SERPHONE_LOG("[ERROR] %s,request video failed, conferenceNo is null, check it!\n", name);
      return kMissingConferenceNo;
    }
    if (self.empty()) {
      SERPHONE_LOG("[ERROR] %s,request video failed, self sip is null, check it!\n", name);
      return kMissingSelfAccount;
    }
    if (serverAddress_.empty()) {
      SERPHONE_LOG("[ERROR] %s,request video failed, video conference ip is null, check it!\n",
                   name);
      return kMissingServerAddress;
    }
    const std::string passwordText = password ? password : "";
    // These limits are checked before any field changes, so a refused call leaves the stored
    // conference and password as they were.
    if (std::string(conferenceNo).size() > kMaxConferenceField ||
        passwordText.size() > kMaxConferenceField) {
      SERPHONE_LOG("[ERROR] %s,conference number or password too long\n", name);
      return kErrCallInvalidArgument;
    }
    // requestTextLocked reads the number from conferenceNo_, so the new one has to be stored
    // before the length of the text can be measured. If the text is too long, the old number is
    // put back, and nameConferenceLocked runs again to keep namedConference_ equal to it.
    const std::string previousConference = conferenceNo_;
    conferenceNo_ = conferenceNo;
    nameConferenceLocked();
    if (requestTextLocked(member, passwordText, kTypeRequest).size() > kMaxRequestText) {
      conferenceNo_ = previousConference;
      nameConferenceLocked();
      SERPHONE_LOG("[ERROR] %s,request text over %zu bytes\n", name, kMaxRequestText);
      return kErrCallInvalidArgument;
    }
    // Kept for releaseVideoConference, which has no password argument and needs one for its cancel
    // messages.
    password_ = passwordText;
    serverAddress = serverAddress_;
    // A second request for a member that already has a channel reuses it: makeChannel is skipped,
    // and the record gets the new window and a fresh request.
    auto registered = videoConferencePairSipChannel.find(member);
    if (registered != videoConferencePairSipChannel.end()) {
      SERPHONE_LOG("%s, you have got %s video media!\n", name, masked(member).c_str());
      channel = registered->second;
      // An entry without its record is useless, so it is removed together with its name. The next
      // request for this member then starts with a new channel.
      if (videoConferenceM.count(channel) == 0) {
        SERPHONE_LOG(
            "[ERROR] %s,Cannot find specified video conference description according to channel "
            "id : %d\n",
            name, channel);
        videoConferencePairSipChannel.erase(registered);
        nameLocked(channel, nullptr);
        return kMissingRecord;
      }
    }
  }

  // The engine is called outside the member-video lock: its socket threads deliver the server's
  // replies into OnReply, which takes that lock, while holding their own.
  ECMediaLayer& media = machine_.mediaLayer();
  if (channel == kNoDevice) {
    const int made = makeChannel(member, port, serverAddress, &channel);
    if (made != 0) return made;
  }
  std::string text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // lock_ was free since the channel was found or made, so a cancel or CleanUp on another thread
    // may have erased the record. It is looked up again for that reason, and no reference is
    // carried over from the first stage.
    auto found = videoConferenceM.find(channel);
    if (found == videoConferenceM.end()) {
      SERPHONE_LOG("[ERROR] %s,%s was cancelled meanwhile\n", name, masked(member).c_str());
      return kMissingRecord;
    }
    VideoConferenceDesc& record = found->second;
    record.window = window;
    // awaitingReply and requestTime are what CleanUp measures the timeout by. lastStatus goes to
    // -1 so that the status of an earlier request on this channel is not taken for the answer to
    // this one.
    record.awaitingReply = 1;
    record.requestTime = machine_.owner().clock().monotonicSeconds();
    record.lastStatus = -1;
    record.serverPort = serverPort;
    // Sent before the engine sends it: the reply may come at once, on the engine's thread.
    record.state = kRequestSent;
    // The id stays in the record so that OnReply, cancelLocked and CleanUp can stop the timer.
    record.timerId = machine_.StartTimer(conferenceNo_, kReplyTimeoutMilliseconds);
    text = requestTextLocked(member, password_, kTypeRequest);
  }
  media.ECML_set_RTCP_status_video(channel, kRtcpModeCompound);
  int transmitted = 0;
  media.ECML_sendUDPPacket(channel, text.data(), static_cast<int>(text.size()), transmitted,
                           /*useRtcpSocket=*/false, serverPort, serverAddress.c_str());
  media.ECML_setVideoConferenceFlag(channel, self.c_str(), member, conferenceNo,
                                    password ? password : "", serverPort, serverAddress.c_str());
  // The text ends in "1]" and now ends in "3]", its length unchanged. The same request goes out a
  // second time, from the RTCP socket to the port above. The 1 is added before htons: with port
  // 5000 this gives 5001, whereas adding it to the swapped value on a little-endian machine would
  // address port 5256.
  text[text.size() - 2] = kTypeRequestRtcp;
  media.ECML_sendUDPPacket(channel, text.data(), static_cast<int>(text.size()), transmitted,
                           /*useRtcpSocket=*/true, htons(static_cast<uint16_t>(port + 1)),
                           serverAddress.c_str());
  return 0;
}

// Called without lock_. On success the result is 0 and made holds a channel that is in both maps;
// on failure made is untouched. The callback is set before returning, so it is in place when
// requestMemberVideo sends the request and a quick reply is not missed.
int VideoConferenceMembers::makeChannel(const char* member, int port,
                                        const std::string& serverAddress, int* made) {
  const char* name = "requestMemberVideo";
  ECMediaLayer& media = machine_.mediaLayer();
  int channel = kNoDevice;
  const int created = media.ECML_audio_create_channel(channel, /*video=*/true);
  SERPHONE_LOG("%s, sipNo=%s,new video channel_id=%d\n", name, masked(member).c_str(), channel);
  // The engine can fail in two ways: by a negative result, which is passed on, or by a channel
  // number below 0, which is turned into kMissingMember so that the caller still sees a nonzero
  // value.
  if (created < 0 || channel < 0) return created < 0 ? created : kMissingMember;
  const uint16_t hostPort = static_cast<uint16_t>(port);
  media.ECML_video_set_send_destination(channel, serverAddress.c_str(), hostPort,
                                        static_cast<uint16_t>(hostPort + 1));
  // The request leaves from the channel's own socket: a port another program holds would send
  // nothing, so the next ports are tried as for a call.
  int bindResult = 0;
  VideoConferenceDesc record;
  record.member = member;
  // The lambda binds the RTP port and the one above it for RTCP. bindResult keeps the result of
  // the latest attempt, which becomes the return value when no pair could be bound and localPort
  // is 0.
  record.localPort =
      machine_.BindLocalPortPair(ECCallStateMachine::kAnyPort, [&](uint16_t localPort) {
        bindResult = media.ECML_video_set_local_receiver(channel, localPort, localPort + 1);
        return bindResult;
      });
  if (record.localPort == 0) {
    SERPHONE_LOG("[ERROR] %s,no local port could be bound for %s\n", name,
                 masked(member).c_str());
    int deleted = channel;
    media.ECML_delete_channel(deleted, /*video=*/true);
    return bindResult;
  }
  int registeredMeanwhile = kNoDevice;
  {
    // The lookup and the insertion share one hold of the lock. If two threads prepare channels for
    // the same member, exactly one registers; the other finds the entry and gives up its own
    // channel.
    std::lock_guard<std::mutex> hold(lock_);
    auto registered = videoConferencePairSipChannel.find(member);
    if (registered != videoConferencePairSipChannel.end()) {
      registeredMeanwhile = registered->second;
    } else {
      videoConferenceM[channel] = record;
      videoConferencePairSipChannel[member] = channel;
      nameLocked(channel, member);
    }
  }
  if (registeredMeanwhile != kNoDevice) {
    // Another thread asked for the same member at the same time: its channel serves both.
    int deleted = channel;
    media.ECML_delete_channel(deleted, /*video=*/true);
    *made = registeredMeanwhile;
    return 0;
  }
  media.ECML_set_video_conf_cb(channel, ECCallStateMachine::CallEvt_VideoConference);
  StartMemberVideoReceive(media, channel, machine_.codecSettings().videoNack);
  *made = channel;
  return 0;
}

// Expects the record to be out of the maps already and lock_ to be free. A lastStatus of 0 means
// the server accepted the request, which is when OnReply adds a renderer, so rendering is stopped
// just in that case.
void VideoConferenceMembers::releaseChannel(int channel, const VideoConferenceDesc& record) {
  ECMediaLayer& media = machine_.mediaLayer();
  if (record.lastStatus == 0) media.ECML_stop_render(channel, kNoDevice);
  media.ECML_video_stop_receive(channel);
  int deleted = channel;
  media.ECML_delete_channel(deleted, /*video=*/true);
}

int VideoConferenceMembers::stopMemberVideo(const char* conferenceNo, const char* password,
                                            const char* member) {
  return stopMember(conferenceNo, password, member, CancelReport::kReport);
}

// Shared by stopMemberVideo, which reports to the owner, and releaseVideoConference, which stays
// quiet. It does not wait for the server: once the message is sent and the channel deleted, the
// cancel counts as completed and the owner gets status 0.
int VideoConferenceMembers::stopMember(const char* conferenceNo, const char* password,
                                       const char* member, CancelReport report) {
  const char* name = "stopMemberVideo";
  SERPHONE_LOG("%s,conferenceNo=%s,confPasswd=%s,sipNo=%s\n", name, orNull(conferenceNo),
               passwordForLog(password), masked(member).c_str());
  Cancel cancel;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const int result = cancelLocked(conferenceNo, password, member, &cancel);
    if (result != 0) return result;
  }
  SERPHONE_LOG("%s, send cancel oder on channel:%d\n", name, cancel.channel);
  int transmitted = 0;
  // The message leaves through the member's own channel, so it has to be sent before
  // releaseChannel deletes that channel.
  machine_.mediaLayer().ECML_sendUDPPacket(
      cancel.channel, cancel.text.data(), static_cast<int>(cancel.text.size()), transmitted,
      /*useRtcpSocket=*/false, cancel.record.serverPort, cancel.serverAddress.c_str());
  releaseChannel(cancel.channel, cancel.record);
  if (report == CancelReport::kReport) {
    machine_.owner().onCancelConferenceMemberVideo(conferenceNo, member, kCancelCompleted,
                                                   cancel.record.window);
  }
  return 0;
}

// The caller holds lock_. On success the member is gone from both maps and from the names, and
// cancel holds all that stopMember needs after unlocking. A second stop for the same member
// therefore ends in kMissingRecord, and a late reply on the channel finds no record in OnReply.
int VideoConferenceMembers::cancelLocked(const char* conferenceNo, const char* password,
                                         const char* member, Cancel* cancel) {
  const char* name = "stopMemberVideo";
  if (!member) {
    SERPHONE_LOG("[ERROR] %s,stop video failed, sip no is null, check it!\n", name);
    return kMissingMember;
  }
  if (!conferenceNo) {
    SERPHONE_LOG("[ERROR] %s,stop video failed, conferenceNo is null, check it!\n", name);
    return kMissingConferenceNo;
  }
  if (serverAddress_.empty()) {
    SERPHONE_LOG("[ERROR] %s,stop video failed, video conference ip is null, check it!\n", name);
    return kMissingServerAddress;
  }
  auto registered = videoConferencePairSipChannel.find(member);
  if (registered == videoConferencePairSipChannel.end()) {
    SERPHONE_LOG("[ERROR] %s,stop video failed, you haven't got %s video media!\n", name,
                 masked(member).c_str());
    return kMissingRecord;
  }
  const int channel = registered->second;
  auto found = videoConferenceM.find(channel);
  if (found == videoConferenceM.end()) {
    SERPHONE_LOG(
        "[ERROR] %s,Cannot find specified video conference description according to channel id "
        ": %d\n",
        name, channel);
    return kMissingRecord;
  }
  VideoConferenceDesc& record = found->second;
  // The message carries the stored conferenceNo_; the argument is only checked for null here. The
  // length is tested before anything is changed, so a text that is too long leaves the member
  // registered.
  cancel->text = requestTextLocked(member, password ? password : "", kTypeCancel);
  if (cancel->text.size() > kMaxRequestText) return kErrCallInvalidArgument;
  record.state = kCancelSent;
  machine_.StopTimer(record.timerId);
  cancel->channel = channel;
  // The record is copied because the reference points into the map and dies with the erase below.
  cancel->record = record;
  cancel->serverAddress = serverAddress_;
  videoConferenceM.erase(found);
  videoConferencePairSipChannel.erase(registered);
  nameLocked(channel, nullptr);
  return 0;
}

// A null member is treated like an unknown one and gives kNotRegistered. The window is stored in
// the record first, so a reply or cancel that comes later uses the new one.
int VideoConferenceMembers::resetVideoConfWindow(const char* member, void* window) {
  const char* name = "resetVideoConfWindow";
  SERPHONE_LOG("%s called\n", name);
  std::unique_lock<std::mutex> hold(lock_);
  auto registered =
      member ? videoConferencePairSipChannel.find(member) : videoConferencePairSipChannel.end();
  if (registered == videoConferencePairSipChannel.end()) {
    SERPHONE_LOG("[ERR] %s,speciafied sip %s not exists, videoConferencePairSipChannel\n", name,
                 masked(member).c_str());
    return kNotRegistered;
  }
  const int channel = registered->second;
  SERPHONE_LOG("%s,look up sip:%s, channel id:%d\n", name, masked(member).c_str(), channel);
  auto found = videoConferenceM.find(channel);
  if (found == videoConferenceM.end()) {
    SERPHONE_LOG("[ERR] %s,speciafied sip %s not exists, videoConferenceM\n", name,
                 masked(member).c_str());
    return kNotRegistered;
  }
  found->second.window = window;
  // Released for the reason given in OnReply: adding a renderer can wait for the main thread,
  // which may itself want lock_. The channel number was copied, so nothing from the maps is used
  // after this.
  hold.unlock();
  ECMediaLayer& media = machine_.mediaLayer();
  media.ECML_stop_render(channel, kNoDevice);
  media.ECML_add_render(channel, window, ECCallStateMachine::CallEvt_FrameSize);
  return 0;
}

// Cancels the members one by one, then releases whatever records remain. Each round takes the
// first entry afresh, because stopMember locks for itself and changes the map, so no iterator
// could be kept across it. The server address, conference number and password stay set; the prefix
// is cleared.
int VideoConferenceMembers::releaseVideoConference() {
  SERPHONE_LOG("%s called\n", "releaseVideoConference");
  for (;;) {
    std::string member, conferenceNo, password;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (videoConferencePairSipChannel.empty()) break;
      member = videoConferencePairSipChannel.begin()->first;
      conferenceNo = conferenceNo_;
      password = password_;
    }
    if (stopMember(conferenceNo.c_str(), password.c_str(), member.c_str(), CancelReport::kQuiet) !=
        0) {
      // A cancel can fail, for instance when its text is too long, and the entry then stays in the
      // map. Removing it here is what lets the loop end. Its record remains in videoConferenceM
      // and is released below without a message to the server.
      std::lock_guard<std::mutex> hold(lock_);
      auto registered = videoConferencePairSipChannel.find(member);
      if (registered != videoConferencePairSipChannel.end()) {
        nameLocked(registered->second, nullptr);
        videoConferencePairSipChannel.erase(registered);
      }
    }
  }
  std::map<int, VideoConferenceDesc> left;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The swap empties the map under the lock and leaves the records in a local copy, so their
    // channels can be released after unlocking.
    left.swap(videoConferenceM);
    {
      std::lock_guard<std::mutex> names(namesLock_);
      channelNames_.clear();
    }
    prefix_.clear();
  }
  for (const auto& [channel, record] : left) releaseChannel(channel, record);
  return 0;
}

// Runs on the engine's socket threads. A reply for a channel without a record, such as one already
// cancelled, is logged and dropped. An accepted request is rendered and reported from here; a
// refused one is only noted in the record, and CleanUp later reports it and deletes the channel.
void VideoConferenceMembers::OnReply(int channel, int status, int payload) {
  const char* name = "CallEvt_VideoConference";
  SERPHONE_LOG("%s called,channelID=%d,status=%d,payload=%d\n", name, channel, status, payload);
  enum class Report { kNone, kRequest, kCancel } report = Report::kNone;
  std::string conferenceNo, member;
  void* window = nullptr;
  std::optional<tessaromedia::VideoCodec> receiveCodec;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = videoConferenceM.find(channel);
    if (found == videoConferenceM.end()) {
      SERPHONE_LOG(
          "[ERROR] %s,Cannot find specified video conference description according to channel "
          "id : %d\n",
          name, channel);
      return;
    }
    VideoConferenceDesc& record = found->second;
    SERPHONE_LOG("%s, conference_state:%d\n", name, record.state);
    // These two fields are how a refusal reaches CleanUp: with nothing awaited and a nonzero
    // status, the member is collected on its next run.
    record.lastStatus = status;
    record.awaitingReply = 0;
    machine_.StopTimer(record.timerId);
    conferenceNo = conferenceNo_;
    member = record.member;
    window = record.window;
    // Once the state is kRendering, a further reply neither adds a second renderer nor reports
    // again. Its status is still stored, so a nonzero one makes CleanUp drop the member.
    if (record.state == kRequestSent) {
      if (status == 0) {
        tessaromedia::VideoCodec codec{};
        constexpr int kDefaultPayloadType = 96;
        // The payload type named by the server is tried first, then the default. If neither is
        // known, no receive codec is set, but the renderer is still added and the request
        // reported.
        if (machine_.FindVideoCodec(payload, &codec) ||
            machine_.FindVideoCodec(kDefaultPayloadType, &codec)) {
          const int rate = machine_.videoBitRate();
          // The configured rate can raise the codec's rates but not lower them. With a rate of 600
          // and a startBitrate of 300, the codec gets start 600, maximum 900 and minimum 300; a
          // rate of 300 or less would leave it as it is.
          if (rate > 0 && static_cast<uint32_t>(rate) > codec.startBitrate) {
            codec.startBitrate = static_cast<uint32_t>(rate);
            codec.maxBitrate = static_cast<uint32_t>(rate * 3 / 2);
            codec.minBitrate = static_cast<uint32_t>(rate / 2);
            machine_.SetVideoCodecBitrates(codec.plType, codec.startBitrate, codec.maxBitrate,
                                           codec.minBitrate);
          }
          receiveCodec = codec;
        }
        record.state = kRendering;
        report = Report::kRequest;
      } else if (status < 1 || status > 4) {
        SERPHONE_LOG("[ERROR] %s,VideoConference default\n", name);
      }
    } else if (record.state == kCancelSent) {
      SERPHONE_LOG("%s cancel response\n", name);
      if (status < 0 || status > 4) SERPHONE_LOG("[ERROR] %s,VideoConference default\n", name);
      report = Report::kCancel;
    }
  }
  if (report == Report::kRequest) {
    // Outside the lock: making a renderer waits for the main thread, which may be asking for
    // another member's video meanwhile.
    if (receiveCodec) machine_.mediaLayer().ECML_set_receive_codec_video(channel, *receiveCodec);
    machine_.mediaLayer().ECML_add_render(channel, window, ECCallStateMachine::CallEvt_FrameSize);
  }
  // The owner is called without lock_, which is not recursive: a callback that requests or stops a
  // member would otherwise block on its own thread.
  CallOwner& owner = machine_.owner();
  if (report == Report::kRequest) {
    owner.onRequestConferenceMemberVideo(conferenceNo.c_str(), member.c_str(), status);
  } else if (report == Report::kCancel) {
    owner.onCancelConferenceMemberVideo(conferenceNo.c_str(), member.c_str(), status, window);
  }
}

// Completes the requests that will not lead to video. The first part takes them out of the maps
// under lock_ and notes them in finished; the channels are deleted and the owner told afterwards,
// without the lock.
void VideoConferenceMembers::CleanUp() {
  struct Finished {
    int channel;
    std::string member;
    int status;
  };
  std::vector<Finished> finished;
  std::string conferenceNo;
  {
    // Runs whatever the local name prefix: only a member query sets it, and a request made before
    // one would otherwise never be completed.
    std::lock_guard<std::mutex> hold(lock_);
    conferenceNo = conferenceNo_;
    const int64_t now = machine_.owner().clock().monotonicSeconds();
    for (auto it = videoConferenceM.begin(); it != videoConferenceM.end();) {
      VideoConferenceDesc& record = it->second;
      // The comparison is strict: a request exactly kReplyCleanUpSeconds old is still given time.
      const bool timedOut =
          record.awaitingReply == 1 && now - record.requestTime > kReplyCleanUpSeconds;
      // A member still being prepared (its channel made, its request not yet sent) has neither.
      const bool refused =
          record.state != kPreparing && record.awaitingReply == 0 && record.lastStatus != 0;
      if (!timedOut && !refused) {
        ++it;
        continue;
      }
      // The member's other entries go first, while the record that holds its name still exists.
      // The copy into finished is also made before the erase, which returns the next element to
      // look at.
      videoConferencePairSipChannel.erase(record.member);
      nameLocked(it->first, nullptr);
      // The owner sees -1 for a request that ran out of time, and the server's own status for a
      // refused one.
      if (timedOut) record.lastStatus = -1;
      machine_.StopTimer(record.timerId);
      finished.push_back({it->first, record.member, record.lastStatus});
      it = videoConferenceM.erase(it);
    }
  }
  for (const Finished& member : finished) {
    machine_.mediaLayer().ECML_video_stop_receive(member.channel);
    int channel = member.channel;
    machine_.mediaLayer().ECML_delete_channel(channel, /*video=*/true);
  }
  // A loop of its own, so that every finished channel is gone before the first callback. The owner
  // may then ask for the same member again from inside it.
  for (const Finished& member : finished) {
    machine_.owner().onRequestConferenceMemberVideo(conferenceNo.c_str(), member.member.c_str(),
                                                    member.status);
  }
}

// Takes namesLock_ alone, so it does not wait for a thread that holds lock_ for longer work. When
// the channel has no name it returns false and leaves both outputs untouched.
bool VideoConferenceMembers::memberOfChannel(int channel, std::string* conferenceNo,
                                             std::string* member) {
  std::lock_guard<std::mutex> names(namesLock_);
  auto found = channelNames_.find(channel);
  if (found == channelNames_.end()) return false;
  *conferenceNo = namedConference_;
  *member = found->second;
  return true;
}

// The caller holds lock_, and namesLock_ is taken inside it. This order must be kept wherever both
// are needed, or two threads could block each other. A null member removes the name.
void VideoConferenceMembers::nameLocked(int channel, const char* member) {
  std::lock_guard<std::mutex> names(namesLock_);
  if (member) {
    channelNames_[channel] = member;
  } else {
    channelNames_.erase(channel);
  }
}

// Has to follow each change of conferenceNo_, since memberOfChannel reads this copy under
// namesLock_ and not the original.
void VideoConferenceMembers::nameConferenceLocked() {
  std::lock_guard<std::mutex> names(namesLock_);
  namedConference_ = conferenceNo_;
}

// Counts records, so a member whose channel is registered but whose request is not yet sent is
// included.
size_t VideoConferenceMembers::memberCountForTest() {
  std::lock_guard<std::mutex> hold(lock_);
  return videoConferenceM.size();
}

std::string VideoConferenceMembers::prefixForTest() {
  std::lock_guard<std::mutex> hold(lock_);
  return prefix_;
}
