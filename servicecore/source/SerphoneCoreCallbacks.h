/*
 * Declares the table of plain function pointers through which the engine core hands results and
 * events to its owner. The owner fills the slots it wants and passes the table to
 * `serphone_core_new` together with the environment. Most slots carry a `clientNo` to match a
 * result with its request, while the call events from slot 58 on are keyed by a call or conference
 * id. A plain function pointer holds no user data, so a handler finds its state through the core
 * pointer or through globals, as the tests do with `g_lvsChoices`. The size check at the end ties
 * the slot count to the number the rest of the code may rely on.
 */
#pragma once

#include <cstdint>

// Both types are only declared because the slots pass nothing but pointers to them. A handler that
// reads a record or calls the core must include the full definition itself.
class SerphoneCore;
struct _MediaThreadInfo;  // the file client's transfer record

// The engine core's event table: 69 slots through which everything the core reports upward
// leaves it (answers and pushes of the service manager, ends and progress of file transfers,
// the core's own server choices, call events). Every slot takes the core object first. The flat
// call interface fills every slot with its forwarder (`core_` + the field name), which may let
// the core act first and then calls one slot of the client library's ClientCallbackInterface.
//
// A reporter calls a slot only when it is set. Texts are borrowed for the call; a null text is
// passed to the client library as the empty text. A slot runs on its reporter's thread.
struct SerphoneCoreCallbacks {
  // The slots have no default values, so create the table with `{}`: that makes every slot null,
  // and a reporter can tell which ones are set. A reason of 200 alone does not prove a login. The
  // tests process a kick-off as client number 0, reason 200 and `kAuthStateKickedOff`, after which
  // the login state is none, so read `authState` too. An answer can also overtake the login call
  // that caused it and arrive before that call has returned to its caller.
  void (*onConnect)(SerphoneCore* core, unsigned int clientNo, int reason, int authState,
                    const char* json);                                      // 0
  void (*onLogOut)(SerphoneCore* core, unsigned int clientNo, int reason);  // 1
  // The last argument is a 64-bit number here, not a text as in the slot that follows.
  void (*onSetPersonInfo)(SerphoneCore* core, unsigned int clientNo, int reason,
                          uint64_t version);  // 2
  void (*onGetPersonInfo)(SerphoneCore* core, unsigned int clientNo, int reason,
                          const char* json);  // 3
  void (*onGetUserState)(SerphoneCore* core, unsigned int clientNo, int reason,
                         const char* json);                                        // 4
  void (*onIgnoredResult)(SerphoneCore* core, unsigned int clientNo, int reason);  // 5
  void (*onReportDevice)(SerphoneCore* core, unsigned int clientNo, int reason);   // 6
  void (*onSyncMessage)(SerphoneCore* core, unsigned int clientNo, int reason,
                        const char* json);  // 7
  void (*onGetHistoryMessage)(SerphoneCore* core, unsigned int clientNo, int reason,
                              const char* json);                                    // 8
  void (*onSendMessage)(SerphoneCore* core, unsigned int clientNo, int reason);     // 9
  void (*onSendMcmMessage)(SerphoneCore* core, unsigned int clientNo, int reason);  // 10
  // The text is the new group's id, not JSON. The function type is the same as that of the JSON
  // slots, so the compiler accepts a JSON handler here by mistake.
  void (*onCreateGroup)(SerphoneCore* core, unsigned int clientNo, int reason,
                        const char* groupId);                                              // 11
  void (*onDismissGroup)(SerphoneCore* core, unsigned int clientNo, int reason);           // 12
  void (*onQuitGroup)(SerphoneCore* core, unsigned int clientNo, int reason);              // 13
  void (*onJoinGroup)(SerphoneCore* core, unsigned int clientNo, int reason);              // 14
  void (*onReplyRequestJoinGroup)(SerphoneCore* core, unsigned int clientNo, int reason);  // 15
  void (*onInviteJoinGroup)(SerphoneCore* core, unsigned int clientNo, int reason);        // 16
  void (*onReplyInviteJoinGroup)(SerphoneCore* core, unsigned int clientNo, int reason);   // 17
  void (*onQueryOwnGroup)(SerphoneCore* core, unsigned int clientNo, int reason,
                          const char* json);  // 18
  void (*onQueryGroupDetail)(SerphoneCore* core, unsigned int clientNo, int reason,
                             const char* json);                                  // 19
  void (*onModifyGroup)(SerphoneCore* core, unsigned int clientNo, int reason);  // 20
  // Taking this slot out would move slots 22 to 68 down by one and fail the size check below.
  void (*onReserved)(SerphoneCore* core, unsigned int clientNo, int reason,
                     const char* text);  // 21
  void (*onSearchPublicGroup)(SerphoneCore* core, unsigned int clientNo, int reason,
                              const char* json);  // 22
  void (*onQueryGroupMember)(SerphoneCore* core, unsigned int clientNo, int reason,
                             const char* json);                                        // 23
  void (*onDeleteGroupMember)(SerphoneCore* core, unsigned int clientNo, int reason);  // 24
  void (*onQueryGroupMemberCard)(SerphoneCore* core, unsigned int clientNo, int reason,
                                 const char* json);                                          // 25
  void (*onModifyGroupMemberCard)(SerphoneCore* core, unsigned int clientNo, int reason);    // 26
  void (*onForbidMemberSpeakGroup)(SerphoneCore* core, unsigned int clientNo, int reason);   // 27
  void (*onSetGroupMessageRule)(SerphoneCore* core, unsigned int clientNo, int reason);      // 28
  void (*onMakeCallBack)(SerphoneCore* core, unsigned int clientNo, int reason);             // 29
  // Unlike its neighbours this slot has neither client number nor reason, so a handler cannot
  // match it to a request.
  void (*onReceiveMultimediaMeetingMessage)(SerphoneCore* core, int var, const char* json);  // 30
  void (*onCreateMultimediaMeeting)(SerphoneCore* core, unsigned int clientNo, int reason,
                                    const char* meetingId);                        // 31
  void (*onIgnoredNotice)(SerphoneCore* core, unsigned int clientNo, int reason);  // 32
  void (*onQueryMeetingMembers)(SerphoneCore* core, unsigned int clientNo, int reason,
                                const char* json);                                            // 33
  void (*onDismissMultiMediaMeeting)(SerphoneCore* core, unsigned int clientNo, int reason);  // 34
  void (*onQueryMultiMediaMeetings)(SerphoneCore* core, unsigned int clientNo, int reason,
                                    const char* json);  // 35
  void (*onInviteJoinMultiMediaMeeting)(SerphoneCore* core, unsigned int clientNo,
                                        int reason);  // 36
  void (*onDeleteMemberMultiMediaMeeting)(SerphoneCore* core, unsigned int clientNo,
                                          int reason);  // 37
  void (*onCreateInterphoneMeeting)(SerphoneCore* core, unsigned int clientNo, int reason,
                                    const char* interphoneId);  // 38
  void (*onControlInterphoneMic)(SerphoneCore* core, unsigned int clientNo, int reason,
                                 const char* controller);                                // 39
  void (*onPublishVideo)(SerphoneCore* core, unsigned int clientNo, int reason);         // 40
  void (*onUnpublishVideo)(SerphoneCore* core, unsigned int clientNo, int reason);       // 41
  void (*onDeleteReadMessage)(SerphoneCore* core, unsigned int clientNo, int reason);    // 42
  void (*onQueryOfflineCall)(SerphoneCore* core, unsigned int clientNo, int reason);     // 43
  void (*onReceiveMcmMessage)(SerphoneCore* core, uint64_t version, const char* json);   // 44
  void (*onReceiveMcmCmdMessage)(SerphoneCore* core, uint64_t event, const char* json);  // 45
  void (*onReceiveMessage)(SerphoneCore* core, uint64_t version, const char* json);      // 46
  void (*onReceiveMessageVersion)(SerphoneCore* core, uint64_t version);                 // 47
  void (*onPushPublishPresence)(SerphoneCore* core, const char* text);                   // 48
  // Here the core asks instead of telling: the handler must write `*version` before it returns.
  // The core sends the value when it confirms pushes. With the default lot of ten, nine pushes ask
  // nothing and the tenth confirms, say, version 77. If that fails, the next push asks again and
  // may send 78; after a success the count starts over.
  void (*onGetLocalMessageVersion)(SerphoneCore* core, uint64_t* version);               // 49
  // Slots 50, 52 and 53 have the same function type, so exchanging their handlers compiles without
  // complaint.
  void (*onUploadFile)(SerphoneCore* core, unsigned int clientNo, int reason, int offset,
                       _MediaThreadInfo* record);                                  // 50
  void (*onUploadLogFile)(SerphoneCore* core, unsigned int clientNo, int reason);  // 51
  void (*onDownloadFile)(SerphoneCore* core, unsigned int clientNo, int reason, int offset,
                         _MediaThreadInfo* record);  // 52
  // Keep `clientNo` intact on the way to `serphone_core_process_ondownload_serverfile`, which acts
  // only on the download it expects. While it waits for number 9, a result for 8 leaves address
  // file version 3 in force, and the result for 9 installs version 4.
  void (*onDownloadServerFile)(SerphoneCore* core, unsigned int clientNo, int reason, int offset,
                               _MediaThreadInfo* record);                                    // 53
  // The third argument is an amount, not a reason, so this slot cannot tell whether a transfer
  // succeeded.
  void (*onProgressReport)(SerphoneCore* core, unsigned int clientNo, int done, int total);  // 54
  void (*onReceiveServerEnableTrace)(SerphoneCore* core, bool enable, int level, int policy,
                                     int64_t deadline);                   // 55
  // Called when loading an address file picks an LVS server, and again when a newer downloaded
  // file is installed. If the pool has no server to choose, there is no call and the earlier
  // choice stands. `host` must be copied to outlive the call.
  void (*onChoiceLvsIP)(SerphoneCore* core, const char* host, int port);  // 56
  // loss: 1 minus answers received over probes sent.
  void (*onCheckNetStat)(SerphoneCore* core, unsigned int clientNo, int reason, int averageDelay,
                         int minimumDelay, int maximumDelay, _MediaThreadInfo* record,
                         float loss);  // 57
  void (*onIncomingCallReceived)(SerphoneCore* core, int callType, const char* callid,
                                 const char* caller);                                        // 58
  void (*onCallProceeding)(SerphoneCore* core, const char* callid);                          // 59
  void (*onCallAlerting)(SerphoneCore* core, const char* callid);                            // 60
  void (*onCallAnswered)(SerphoneCore* core, const char* callid);                            // 61
  void (*onCallReleased)(SerphoneCore* core, const char* callid, int reason);                // 62
  void (*onDtmfReceived)(SerphoneCore* core, const char* callid, int digit);                 // 63
  // This slot and the next share one function type, so a request handler placed in the response
  // slot would go unnoticed.
  void (*onSwitchCallMediaTypeRequest)(SerphoneCore* core, const char* callid, int video);   // 64
  void (*onSwitchCallMediaTypeResponse)(SerphoneCore* core, const char* callid, int video);  // 65
  void (*onRequestConferenceMemberVideo)(SerphoneCore* core, const char* conferenceId,
                                         const char* member, int reason);  // 66
  void (*onCancelConferenceMemberVideo)(SerphoneCore* core, const char* conferenceId,
                                        const char* member, int reason, void* window);  // 67
  // The first text can be either kind of id; check `isVideoConference` before looking it up.
  void (*onRemoteVideoRatio)(SerphoneCore* core, const char* callidOrConferenceId, int width,
                             int height, bool isVideoConference, const char* member);  // 68
};

// One more than the last slot number, since numbering starts at 0. Change it together with the
// table.
inline constexpr int kCoreCallbackSlots = 69;
// Catches an added or dropped slot, not a changed order. With 8-byte pointers the table takes 552
// bytes, and 68 slots would give 544 and stop the build. Two exchanged slots keep the size, so
// positional initialisers and the slot numbers need checking by hand.
static_assert(sizeof(SerphoneCoreCallbacks) == kCoreCallbackSlots * sizeof(void (*)()),
              "SerphoneCoreCallbacks must hold exactly its 69 slots");
