/*
 * Defines the table through which the engine core reports to the client library, as a plain struct
 * of function pointers. A slot is known by its position, so the order of the members is part of
 * the contract between the two sides. Answers to requests carry the request's clientNo first and a
 * reason second; pushes and call events have no clientNo and identify themselves by version, call
 * id or conference id. The slots return nothing, so a client cannot report a failure back through
 * them.
 */
#pragma once

#include <cstdint>

// The client library's event table: 68 plain functions that the engine core calls to report
// answers, pushes, transfers, call events and log lines. The client library fills it and hands
// it to `initialize` (serphone_core_interface.h), which copies it; the core calls a slot only
// when it is set.
//
// Every text is borrowed for the duration of the call and never null (the core passes the empty
// text instead), except the two texts of slot 53. Slots are called on whichever core thread
// reports the event (request, response, receive, transfer or call-event thread); a slot copies
// what it keeps and returns without waiting on another thread.
//
// The client library leaves slots 14, 16 and 18 null.
struct ClientCallbackInterface {
  // The members have no default values: a table must be value-initialized, as with
  // `ClientCallbackInterface table{};`, for the slots left out to be null. No slot takes a
  // user-data pointer either, so the client has to reach its own objects by other means.
  void (*onLogInfo)(const char* line);                                               // 0
  void (*onConnect)(unsigned int clientNo, int reason, const char* json);            // 1
  void (*onLogOut)(unsigned int clientNo, int reason);                               // 2
  void (*onReportDevice)(unsigned int clientNo, int reason);                         // 3
  void (*onIgnoredResult)(unsigned int clientNo, int reason);                        // 4
  void (*onPushPublishPresence)(const char* text);                                   // 5
  // The one answer with a 64-bit version in third place, where its neighbours carry a text.
  void (*onSetPersonInfo)(unsigned int clientNo, int reason, uint64_t version);      // 6
  void (*onGetPersonInfo)(unsigned int clientNo, int reason, const char* json);      // 7
  void (*onGetUserState)(unsigned int clientNo, int reason, const char* json);       // 8
  void (*onSendMessage)(unsigned int clientNo, int reason);                          // 9
  // The version comes by value and before the text, the reverse of slot 6, where it ends the list.
  void (*onReceiveMessage)(uint64_t version, const char* json);                      // 10
  void (*onReceiveMessageVersion)(uint64_t version);                                 // 11
  // The only slot that asks instead of telling: the client gives its answer by writing through the
  // pointer before it returns, as the function itself returns void.
  void (*onGetLocalMessageVersion)(uint64_t* version);                               // 12
  void (*onSyncMessage)(unsigned int clientNo, int reason, const char* json);        // 13
  void (*onGetHistoryMessage)(unsigned int clientNo, int reason, const char* json);  // 14
  // Slots 15, 17, 18 and 19 share one signature, so the compiler accepts a handler put in the
  // wrong one of them. The last number is an offset in the first three but a total in slot 19.
  void (*onUploadFile)(unsigned int clientNo, int reason, int offset);               // 15
  void (*onUploadLogFile)(unsigned int clientNo, int reason);                        // 16
  void (*onDownloadFile)(unsigned int clientNo, int result, int offset);             // 17
  void (*onDownloadServerFile)(unsigned int clientNo, int reason, int offset);       // 18
  // Carries no reason, so it speaks only of how far a transfer has come; the outcome arrives
  // through the transfer's own slot.
  void (*onProgressReport)(unsigned int clientNo, int done, int total);              // 19
  // enable 0 or 1; deadline in seconds since 1970, -1 for none.
  void (*onReceiveServerEnableTrace)(int enable, int level, int policy, int64_t deadline);  // 20
  // Has no clientNo, so it cannot be matched to a request. The host text has to be copied if the
  // address is to be used after the call.
  void (*onChoiceLvsIP)(const char* host, int port);                                        // 21
  void (*onDeleteReadMessage)(unsigned int clientNo, int reason);                           // 22
  // The third argument is the bare group id, not JSON as in the query slots; slots 57 and 63
  // follow the same form for the ids they report.
  void (*onCreateGroup)(unsigned int clientNo, int reason, const char* groupId);            // 23
  void (*onDismissGroup)(unsigned int clientNo, int reason);                                // 24
  void (*onQuitGroup)(unsigned int clientNo, int reason);                                   // 25
  void (*onJoinGroup)(unsigned int clientNo, int reason);                                   // 26
  void (*onReplyRequestJoinGroup)(unsigned int clientNo, int reason);                       // 27
  void (*onInviteJoinGroup)(unsigned int clientNo, int reason);                             // 28
  void (*onReplyInviteJoinGroup)(unsigned int clientNo, int reason);                        // 29
  void (*onQueryOwnGroup)(unsigned int clientNo, int reason, const char* json);             // 30
  void (*onQueryGroupDetail)(unsigned int clientNo, int reason, const char* json);          // 31
  void (*onModifyGroup)(unsigned int clientNo, int reason);                                 // 32
  void (*onSearchPublicGroup)(unsigned int clientNo, int reason, const char* json);         // 33
  void (*onQueryGroupMember)(unsigned int clientNo, int reason, const char* json);          // 34
  void (*onDeleteGroupMember)(unsigned int clientNo, int reason);                           // 35
  void (*onQueryGroupMemberCard)(unsigned int clientNo, int reason, const char* json);      // 36
  void (*onModifyGroupMemberCard)(unsigned int clientNo, int reason);                       // 37
  void (*onForbidMemberSpeakGroup)(unsigned int clientNo, int reason);                      // 38
  void (*onSetGroupMessageRule)(unsigned int clientNo, int reason);                         // 39
  void (*onSendMcmMessage)(unsigned int clientNo, int reason);                              // 40
  void (*onReceiveMcmMessage)(uint64_t version, const char* json);                          // 41
  // Has the same types as slot 41, but its first number is an event and not a version. Swapping
  // the two handlers would compile.
  void (*onReceiveMcmCmdMessage)(uint64_t event, const char* json);                         // 42
  void (*onQueryOfflineCall)(unsigned int clientNo, int reason);                            // 43
  void (*onMakeCallBack)(unsigned int clientNo, int reason);                                // 44
  // From here to slot 52 the call id text is what ties the events of one call together. It is
  // borrowed, so a client that follows a call keeps its own copy and compares contents, not
  // pointers.
  void (*onIncomingCallReceived)(int callType, const char* callid, const char* caller);     // 45
  void (*onCallProceeding)(const char* callid);                                             // 46
  void (*onCallAlerting)(const char* callid);                                               // 47
  void (*onCallAnswered)(const char* callid);                                               // 48
  // The reason follows the call id here, whereas in the answers it follows clientNo and in slots
  // 54 and 55 it comes first.
  void (*onCallReleased)(const char* callid, int reason);                                   // 49
  void (*onDtmfReceived)(const char* callid, int digit);                                    // 50
  // `video` is an int in this request and in its response, while slot 53 uses a real bool for its
  // flag.
  void (*onSwitchCallMediaTypeRequest)(const char* callid, int video);                      // 51
  void (*onSwitchCallMediaTypeResponse)(const char* callid, int video);                     // 52
  // Both texts may be null here.
  void (*onRemoteVideoRatio)(const char* callidOrConferenceId, int width, int height,
                             bool isVideoConference, const char* member);  // 53
  // No clientNo although it reports a reason: the conference id and the member together are what
  // the client has to match it by.
  void (*onRequestConferenceMemberVideo)(int reason, const char* conferenceId,
                                         const char* member);  // 54
  // `window` is an untyped pointer, so the receiver must already know its real type before it
  // casts it.
  void (*onCancelConferenceMemberVideo)(int reason, const char* conferenceId, const char* member,
                                        void* window);                    // 55
  // The first number is a code, not a clientNo, though slot 58 and others also end in a JSON text.
  void (*onReceiveMultimediaMeetingMessage)(int code, const char* json);  // 56
  void (*onCreateMultimediaMeeting)(unsigned int clientNo, int reason,
                                    const char* meetingId);                                // 57
  void (*onQueryMeetingMembers)(unsigned int clientNo, int reason, const char* json);      // 58
  void (*onDismissMultiMediaMeeting)(unsigned int clientNo, int reason);                   // 59
  void (*onQueryMultiMediaMeetings)(unsigned int clientNo, int reason, const char* json);  // 60
  void (*onDeleteMemberMultiMediaMeeting)(unsigned int clientNo, int reason);              // 61
  void (*onInviteJoinMultiMediaMeeting)(unsigned int clientNo, int reason);                // 62
  void (*onCreateInterphoneMeeting)(unsigned int clientNo, int reason,
                                    const char* interphoneId);  // 63
  void (*onControlInterphoneMic)(unsigned int clientNo, int reason,
                                 const char* controller);       // 64
  void (*onPublishVideo)(unsigned int clientNo, int reason);    // 65
  void (*onUnpublishVideo)(unsigned int clientNo, int reason);  // 66
  void (*onIgnoredNotice)(unsigned int clientNo, int reason);   // 67
};

// Has to grow with the struct when a slot is added, and the numbers beside the members with it.
inline constexpr int kClientCallbackSlots = 68;
// With 8-byte pointers this demands 68 * 8 = 544 bytes. It catches a slot added or removed without
// changing the count, but two slots that changed places, or one with a new signature, keep the
// size and pass. New slots therefore belong at the end, where they do not shift the numbers of the
// existing ones.
static_assert(sizeof(ClientCallbackInterface) == kClientCallbackSlots * sizeof(void (*)()),
              "ClientCallbackInterface must hold exactly its 68 slots");
