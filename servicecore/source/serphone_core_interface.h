#pragma once

#include <cstdint>

#include "servicecore/source/ClientCallbackInterface.h"
#include "servicecore/source/call/CallActionInterface.h"

class SerphoneCore;
struct SerphoneCoreCallbacks;
struct SerphoneCoreEnvironment;

// The engine core's flat call interface: the only door through which the client library drives
// the core. `initialize` creates the one core object with the client library's event table;
// everything else goes to that object. Texts are borrowed for the call (kept ones are copied).
//
// Results: 0 done (for requests: queued; the answer comes later through the event table under the
// client number written back); 171000-171003 the life cycle (171003: no core); codes of the lower
// layers unchanged. A function that needs the core returns its no-core value (171003, null, false
// or 0 as each says) without effect when there is none. Until the call layer and the AMR encoder
// are part of the engine, the functions that reach them answer as when no core exists (AMR: as
// when no encoder exists).
//
// A null pointer where a function would read or write (a client number, a call id or a
// statistics place to fill) is refused with 171130 before anything else, core or not. A member
// list is read up to its count only; a null entry within the count is refused with 171130.
//
// Threads: any of the client library's threads; initialize and unInitialize must not run while
// other functions of this interface run.

// --- Life cycle and settings ---
int initialize(const ClientCallbackInterface* callbacks);
int unInitialize();
const char* getVersion();
int isVoipEnabled();
void setLogInfo(bool enable, const char* logFileName, int level, const char* logFileName2,
                const char* logFileName3, int uploadPolicy, int64_t uploadDeadline);
int setServerAddressFile(const char* path, const char* version, int sandbox);
int setServiceIp(const char* softVersion, const char* connectorHost, int connectorPort,
                 const char* fileServerHost, int fileServerPort);
void setNetworkType(int networkType, int subtype, const char* ip, const char* netId,
                    bool forceReconnect);
void enterBackground();
void setPrivateCloud(const char* companyId, const char* companyPwd);
int setEncryptEnabled(bool enable);
void setGeographical(float latitude, float longitude);
int encrypt(char* out, int outSize, const char* in, const char* key);

// --- Session and messaging ---
int login(unsigned int* clientNo, const char* userName, const char* token, const char* appId,
          int deviceType, const char* deviceId, int networkType, int mode, int authType,
          const char* timestamp);
int logout(unsigned int* clientNo);
int reportDeviceDetail(unsigned int* clientNo, const char* deviceAgent, const char* macAddr,
                       const char* imsi, const char* phoneNumber, const char* deviceToken,
                       int latitude, int longitude);
int reportDeviceToken(unsigned int* clientNo, const char* deviceToken);
int setPersonInfo(unsigned int* clientNo, const char* nickname, int sex, const char* birth,
                  const char* sign);
int getPersonInfo(unsigned int* clientNo, const char* account);
int getUserState(unsigned int* clientNo, const char* account);
int sendTextMessage(unsigned int* clientNo, int msgType, const char* receiver, const char* text,
                    const char* userData);
// sendTextMessage with the message's id for the server (`msgId`, may be null): the client keeps
// it across resends of one message, so that a server can answer a resend of a message it
// already has without passing it on again.
int sendTextMessageWithId(unsigned int* clientNo, int msgType, const char* receiver,
                          const char* text, const char* userData, const char* msgId);
int sendMcmMessage(unsigned int* clientNo, int deskEvent, const char* account, const char* content);
int syncMessage(unsigned int* clientNo, const char* version);
int deleteReadMessage(unsigned int* clientNo, const char* version);
int queryOfflineCall(unsigned int* clientNo, const char* callid);
int makeCallback(unsigned int* clientNo, const char* caller, const char* called,
                 const char* callerDisplay, const char* calledDisplay, const char* userData,
                 int maxCallTime);
int sendMediaMessage(unsigned int* clientNo, const char* fileurl, const char* uuid,
                     const char* companyId, const char* companyPwd, const char* fileName,
                     const char* receiver, const char* msgDomain, int msgType, int offset,
                     int mcmType, const char* linkerid);
int downloadMediaMessage(unsigned int* clientNo, const char* fileurl, const char* uuid,
                         const char* fileName, int offset, int msgType);

// --- Groups ---
int createGroup(unsigned int* clientNo, const char* groupName, int type, const char* province,
                const char* city, int scope, const char* declared, int permission, int mode,
                const char* groupDomain, bool isDiscuss);
int deleteGroup(unsigned int* clientNo, const char* groupId);
int quitGroup(unsigned int* clientNo, const char* groupId);
int joinGroup(unsigned int* clientNo, const char* groupId, const char* declared);
int ackJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* memberId,
                        int confirm);
int inviteJoinGroup(unsigned int* clientNo, const char* groupId, const char* declared,
                    const char** members, int memberCount, int confirm);
int getGroupDetail(unsigned int* clientNo, const char* groupId);
int queryOwnGroups(unsigned int* clientNo, const char* borderGroupId, int pageSize, int target);
int forbidMemberSpeak(unsigned int* clientNo, const char* groupId, const char* member,
                      int forbidState);
int modifyGroup(unsigned int* clientNo, const char* groupId, const char* groupName, int type,
                const char* province, const char* city, int scope, const char* declared,
                int permission, const char* groupDomain);
int ackInviteJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* invitor,
                              int confirm);
int searchPublicGroups(unsigned int* clientNo, int searchType, const char* keywords);
int queryGroupMembers(unsigned int* clientNo, const char* groupId, const char* borderMember,
                      int pageSize);
int deleteGroupMember(unsigned int* clientNo, const char* groupId, const char* member);
int queryMemberCard(unsigned int* clientNo, const char* groupId, const char* memberId);
int modifyMemberCard(unsigned int* clientNo, const char* member, const char* groupId,
                     const char* display, const char* phone, const char* mail, const char* remark);
int setGroupMessageOption(unsigned int* clientNo, const char* groupId, int isNotice,
                          int isApplePush);

// --- Meetings ---
int createMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomName,
                            const char* password, const char* keywords, int voiceMode, int square,
                            bool autoClose, bool autoDelete);
int deleteMemberMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId,
                                  const char* member, bool isAccount);
int dismissMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId);
int queryMultimediaMeetings(unsigned int* clientNo, int meetingType, const char* keywords);
int queryMeetingMembers(unsigned int* clientNo, int meetingType, const char* roomId);
int inviteJoinMultimediaMeeting(unsigned int* clientNo, const char* roomId, bool isPhone,
                                const char** members, int memberCount, bool isSpeak, bool isListen,
                                const char* displayNumber);
int createInterphoneMeeting(unsigned int* clientNo, const char** members, int memberCount);
int controlInterphoneMic(unsigned int* clientNo, bool isControl, const char* interphoneId);
int publishVideo(unsigned int* clientNo, const char* roomId);
int unpublishVideo(unsigned int* clientNo, const char* roomId);

// --- Calls and media ---
// The call id written to `callid` stays valid until the next makeCall.
int makeCall(const char** callid, int callType, const char* called);
int acceptCall(const char* callid, int callType);
int alertingCall(const char* callid);
int releaseCall(const char* callid, int reason);
int setVideoView(void* view, void* localView);
int getCameraInfo(CameraInfo** cameras);
int selectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate, bool force);
const char* getCurrentCall();
int enableLoudsSpeaker(bool enable);
bool getLoudsSpeakerStatus();
int setMute(bool on);
bool getMuteStatus();
int setAudioConfigEnabled(int type, bool enabled, int mode);
int getAudioConfigEnabled(int type, bool* enabled, int* mode);
int setCodecEnabled(int codec, bool enabled);
bool getCodecEnabled(int codec);
int setCodecNack(bool audio, bool video);
int getCallStatistics(const char* callid, bool video, serphone::CallStatisticsInfo* statistics);
void setVideoBitRates(int bitrate);
int requestSwitchCallMediaType(const char* callid, int mediaType);
int responseSwitchCallMediaType(const char* callid, int mediaType);
int getNetworkStatistic(const char* callid, long long* duration, long long* txBytesSim,
                        long long* rxBytesSim, long long* txBytesWifi, long long* rxBytesWifi);
void setCallOptionFlag(bool on);
int setUserData(int type, const char* data);
int getUserData(int type, char* buffer, int bufferSize);
int sendDTMF(const char* callid, char dtmf);
int setVideoConferenceAddr(const char* address);
int setVideoConferenceLocalNamePrefix(const char* prefix);
int requestMemberVideo(const char* conferenceNo, const char* conferencePasswd, const char* member,
                       void* videoWindow, int port);
int stopMemberVideo(const char* conferenceNo, const char* conferencePasswd, const char* member);
int releaseVideoConference();

// --- Voice-message encoding (AMR-NB) ---
int16_t amrEncoderCreate();
int16_t amrEncoderFree();
int16_t amrEncoderInit(int16_t dtxMode);
int16_t amrEncode(int16_t* samples, int16_t sampleCount, uint8_t* output, int16_t mode);

// --- The core's event forwarders and the environment of the next core ---
// Fills every slot of `table` with its forwarder to the client library's table.
void FillCoreCallbacks(SerphoneCoreCallbacks* table);
// Hands a core log line or media trace line to client slot 0.
void core_onLogInfo(int level, const char* line);
// What the next `initialize` builds its core with (clock, transport, call layer, request
// builders). Set it before initialize; the program's start-up plugs in the production parts.
SerphoneCoreEnvironment& serphone_core_environment();
// The core object, or null.
SerphoneCore* serphone_core_instance();
