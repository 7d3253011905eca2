/*
 * Declares the layer between the client library and the engine core: a struct of plain function
 * pointers, and functions that fetch or replace the table in force. A call such as
 * ECCore().logout(&clientNo) fetches the table and goes through its slot. ECDevice calls slots
 * without a null check, so a substitute table must fill those its callers reach; one that wraps
 * the core can copy ECRealCore() and change single entries. Slot order matters, because the real
 * table is initialised by position.
 */
#pragma once

#include <cstdint>

// Declared only, because the signatures below use these types just through pointers. Code that
// reads their fields needs the full definitions.
struct CameraInfo;
struct ClientCallbackInterface;
namespace serphone {
// Must stay inside the serphone namespace: a global declaration would name a different type, and
// the core's getCallStatistics would no longer fit its slot.
struct CallStatisticsInfo;
}

// The engine core's flat functions that the client library calls, as one table of function
// pointers with the core's own signatures. The table in force is the real core's unless a test
// fixture installs another (a fake core, engine/client/testing/FakeCore.h) for its scope; every
// call of the client library goes through `ECCore()`.
//
// Later parts of the client library add the functions they call at the end of the table and in
// `ECRealCore`.
struct ECCoreFunctions {
  // Life cycle and settings.
  int (*initialize)(const ClientCallbackInterface* callbacks);
  // ECDevice::tearDown calls this after logout and empties the parse queue only afterwards, when
  // the core can add no more reports.
  int (*unInitialize)();
  const char* (*getVersion)();
  // Used as a yes or no: on 0, ECDevice::startUp makes neither the VoIP manager nor the meeting
  // manager.
  int (*isVoipEnabled)();
  int (*setEncryptEnabled)(bool enable);
  int (*setServerAddressFile)(const char* path, const char* version, int sandbox);
  // softVersion comes first here but last in ECDevice::setServiceIp, so a forwarding call has to
  // reorder its arguments; strings put in each other's place still compile.
  int (*setServiceIp)(const char* softVersion, const char* connectorHost, int connectorPort,
                      const char* fileServerHost, int fileServerPort);
  void (*setNetworkType)(int networkType, int subtype, const char* ip, const char* netId,
                         bool forceReconnect);
  void (*enterBackground)();
  void (*setPrivateCloud)(const char* companyId, const char* companyPwd);
  void (*setLogInfo)(bool enable, const char* logFileName, int level, const char* logFileName2,
                     const char* logFileName3, int uploadPolicy, int64_t uploadDeadline);
  // The caller supplies out and its size. No length is passed for in or key, so both have to be
  // zero-terminated.
  int (*encrypt)(char* out, int outSize, const char* in, const char* key);

  // Session, environment, profile and presence.
  int (*login)(unsigned int* clientNo, const char* userName, const char* token, const char* appId,
               int deviceType, const char* deviceId, int networkType, int mode, int authType,
               const char* timestamp);
  // clientNo is a pointer to the caller's variable, not a number passed by value;
  // ECDevice::tearDown hands in a local set to 0 and does not read it afterwards.
  int (*logout)(unsigned int* clientNo);
  int (*reportDeviceDetail)(unsigned int* clientNo, const char* deviceAgent, const char* macAddr,
                            const char* imsi, const char* phoneNumber, const char* deviceToken,
                            int latitude, int longitude);
  int (*reportDeviceToken)(unsigned int* clientNo, const char* deviceToken);
  int (*setPersonInfo)(unsigned int* clientNo, const char* nickname, int sex, const char* birth,
                       const char* sign);
  int (*getPersonInfo)(unsigned int* clientNo, const char* account);
  int (*getUserState)(unsigned int* clientNo, const char* account);
  int (*queryOfflineCall)(unsigned int* clientNo, const char* callid);

  // Groups.
  int (*createGroup)(unsigned int* clientNo, const char* groupName, int type, const char* province,
                     const char* city, int scope, const char* declared, int permission, int mode,
                     const char* groupDomain, bool isDiscuss);
  int (*deleteGroup)(unsigned int* clientNo, const char* groupId);
  int (*quitGroup)(unsigned int* clientNo, const char* groupId);
  int (*joinGroup)(unsigned int* clientNo, const char* groupId, const char* declared);
  int (*ackJoinGroupRequest)(unsigned int* clientNo, const char* groupId, const char* memberId,
                             int confirm);
  // The length of members travels only in memberCount, so the two must agree: an array of three
  // names goes with a count of 3.
  int (*inviteJoinGroup)(unsigned int* clientNo, const char* groupId, const char* declared,
                         const char** members, int memberCount, int confirm);
  int (*getGroupDetail)(unsigned int* clientNo, const char* groupId);
  // Like queryGroupMembers, this takes a border entry and a page size, so one call asks for one
  // page. A listing of all pages is a chain of such requests that ends when a page comes back
  // empty.
  int (*queryOwnGroups)(unsigned int* clientNo, const char* borderGroupId, int pageSize,
                        int target);
  int (*forbidMemberSpeak)(unsigned int* clientNo, const char* groupId, const char* member,
                           int forbidState);
  int (*modifyGroup)(unsigned int* clientNo, const char* groupId, const char* groupName, int type,
                     const char* province, const char* city, int scope, const char* declared,
                     int permission, const char* groupDomain);
  int (*ackInviteJoinGroupRequest)(unsigned int* clientNo, const char* groupId,
                                   const char* invitor, int confirm);
  int (*searchPublicGroups)(unsigned int* clientNo, int searchType, const char* keywords);
  int (*queryGroupMembers)(unsigned int* clientNo, const char* groupId, const char* borderMember,
                           int pageSize);
  int (*deleteGroupMember)(unsigned int* clientNo, const char* groupId, const char* member);
  int (*queryMemberCard)(unsigned int* clientNo, const char* groupId, const char* memberId);
  // member comes before groupId here, while queryMemberCard and deleteGroupMember take groupId
  // first. Both are strings, so the wrong order compiles.
  int (*modifyMemberCard)(unsigned int* clientNo, const char* member, const char* groupId,
                          const char* display, const char* phone, const char* mail,
                          const char* remark);
  int (*setGroupMessageOption)(unsigned int* clientNo, const char* groupId, int isNotice,
                               int isApplePush);

  // Meetings, and the calls and call settings a meeting uses.
  int (*createMultimediaMeeting)(unsigned int* clientNo, int meetingType, const char* roomName,
                                 const char* password, const char* keywords, int voiceMode,
                                 int square, bool autoClose, bool autoDelete);
  int (*deleteMemberMultimediaMeeting)(unsigned int* clientNo, int meetingType,
                                       const char* roomId, const char* member, bool isAccount);
  int (*dismissMultimediaMeeting)(unsigned int* clientNo, int meetingType, const char* roomId);
  int (*queryMultimediaMeetings)(unsigned int* clientNo, int meetingType, const char* keywords);
  int (*queryMeetingMembers)(unsigned int* clientNo, int meetingType, const char* roomId);
  int (*inviteJoinMultimediaMeeting)(unsigned int* clientNo, const char* roomId, bool isPhone,
                                     const char** members, int memberCount, bool isSpeak,
                                     bool isListen, const char* displayNumber);
  int (*createInterphoneMeeting)(unsigned int* clientNo, const char** members, int memberCount);
  int (*controlInterphoneMic)(unsigned int* clientNo, bool isControl, const char* interphoneId);
  int (*publishVideo)(unsigned int* clientNo, const char* roomId);
  int (*unpublishVideo)(unsigned int* clientNo, const char* roomId);
  // callid is a pointer to the caller's const char*, through which the id can come back.
  // releaseCall, acceptCall and alertingCall then take that id as a plain string and need no
  // client number.
  int (*makeCall)(const char** callid, int callType, const char* called);
  int (*releaseCall)(const char* callid, int reason);
  int (*enableLoudsSpeaker)(bool enable);
  int (*setUserData)(int type, const char* data);
  int (*setVideoConferenceAddr)(const char* address);
  int (*setVideoConferenceLocalNamePrefix)(const char* prefix);
  int (*releaseVideoConference)();
  // Messages, downloads and the desk.
  int (*sendTextMessage)(unsigned int* clientNo, int msgType, const char* receiver,
                         const char* text, const char* userData);
  int (*sendTextMessageWithId)(unsigned int* clientNo, int msgType, const char* receiver,
                               const char* text, const char* userData, const char* msgId);
  int (*sendMcmMessage)(unsigned int* clientNo, int deskEvent, const char* account,
                        const char* content);
  // The version is text here, whereas ECDevice holds versions as uint64_t, so callers convert it
  // first. deleteReadMessage has the same signature, so the compiler cannot tell the two slots
  // apart.
  int (*syncMessage)(unsigned int* clientNo, const char* version);
  int (*deleteReadMessage)(unsigned int* clientNo, const char* version);
  // Neighbouring strings and integers have the same types, so a misplaced argument compiles.
  // msgType stands before offset here.
  int (*sendMediaMessage)(unsigned int* clientNo, const char* fileurl, const char* uuid,
                          const char* companyId, const char* companyPwd, const char* fileName,
                          const char* receiver, const char* msgDomain, int msgType, int offset,
                          int mcmType, const char* linkerid);
  // offset stands before msgType, the reverse of sendMediaMessage; copying the argument order from
  // there would silently swap the two integers.
  int (*downloadMediaMessage)(unsigned int* clientNo, const char* fileurl, const char* uuid,
                              const char* fileName, int offset, int msgType);
  // Calls and call settings.
  int (*acceptCall)(const char* callid, int callType);
  int (*alertingCall)(const char* callid);
  // Both views are untyped pointers, so the compiler checks neither their kind nor their order.
  int (*setVideoView)(void* view, void* localView);
  int (*getCameraInfo)(CameraInfo** cameras);
  int (*selectCamera)(int cameraIndex, int capabilityIndex, int fps, int rotate, bool force);
  const char* (*getCurrentCall)();
  // The bool is the status itself, which leaves no room for an error code. getAudioConfigEnabled
  // differs: it returns an int and hands its values back through pointers.
  bool (*getLoudsSpeakerStatus)();
  int (*setMute)(bool on);
  bool (*getMuteStatus)();
  int (*setAudioConfigEnabled)(int type, bool enabled, int mode);
  int (*getAudioConfigEnabled)(int type, bool* enabled, int* mode);
  int (*setCodecEnabled)(int codec, bool enabled);
  bool (*getCodecEnabled)(int codec);
  int (*setCodecNack)(bool audio, bool video);
  int (*getCallStatistics)(const char* callid, bool video,
                           serphone::CallStatisticsInfo* statistics);
  void (*setVideoBitRates)(int bitrate);
  int (*requestSwitchCallMediaType)(const char* callid, int mediaType);
  int (*responseSwitchCallMediaType)(const char* callid, int mediaType);
  // The counters must be long long variables. On 64-bit Linux int64_t is usually long, and a
  // pointer to it does not convert to long long*.
  int (*getNetworkStatistic)(const char* callid, long long* duration, long long* txBytesSim,
                             long long* rxBytesSim, long long* txBytesWifi, long long* rxBytesWifi);
  void (*setCallOptionFlag)(bool on);
  // The text goes into the caller's buffer, and bufferSize must not exceed its real size.
  int (*getUserData)(int type, char* buffer, int bufferSize);
  int (*sendDTMF)(const char* callid, char dtmf);
  int (*makeCallback)(unsigned int* clientNo, const char* caller, const char* called,
                      const char* callerDisplay, const char* calledDisplay, const char* userData,
                      int maxCallTime);
  int (*requestMemberVideo)(const char* conferenceNo, const char* conferencePasswd,
                            const char* member, void* videoWindow, int port);
  // Names the member by the same conference number, password and member strings as
  // requestMemberVideo, without the window and port.
  int (*stopMemberVideo)(const char* conferenceNo, const char* conferencePasswd,
                         const char* member);
};

// The table in force. Any thread.
const ECCoreFunctions& ECCore();
// The real core's functions.
const ECCoreFunctions& ECRealCore();
// Puts `table` in force (nullptr: the real core again); the caller keeps it alive while it is.
// For a test fixture's fake core, or a program whose table wraps the real core's functions;
// never while the client library is running.
void ECInstallCoreFunctions(const ECCoreFunctions* table);
