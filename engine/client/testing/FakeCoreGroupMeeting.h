/*
 * Declares the free functions the fake core offers for groups, member cards, multimedia and
 * interphone meetings, video and calls. Each takes plain C values and pointers and returns an int.
 * The group, meeting and video functions take a `clientNo` pointer first; the seven from
 * fakeMakeCall on take none. Strings are bare `const char*` and lists are a pointer with a
 * separate count, so the types alone do not keep neighbouring arguments apart.
 */
#pragma once

#include <string>

// The fake core's group, meeting and call functions (FakeCore records them like the others; the
// member lists as "a,b" with their count). makeCall hands out "callid-<n>", valid until the next.
int fakeCreateGroup(unsigned int* clientNo, const char* groupName, int type, const char* province,
                    const char* city, int scope, const char* declared, int permission, int mode,
                    const char* groupDomain, bool isDiscuss);
int fakeDeleteGroup(unsigned int* clientNo, const char* groupId);
// Has the same parameter types as fakeDeleteGroup, so the compiler accepts either one where the
// other is meant.
int fakeQuitGroup(unsigned int* clientNo, const char* groupId);
int fakeJoinGroup(unsigned int* clientNo, const char* groupId, const char* declared);
int fakeAckJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* memberId,
                            int confirm);
// `members` must hold at least `memberCount` strings, since the array carries no length of its
// own.
int fakeInviteJoinGroup(unsigned int* clientNo, const char* groupId, const char* declared,
                        const char** members, int memberCount, int confirm);
int fakeGetGroupDetail(unsigned int* clientNo, const char* groupId);
int fakeQueryOwnGroups(unsigned int* clientNo, const char* border, int pageSize, int target);
int fakeForbidMemberSpeak(unsigned int* clientNo, const char* groupId, const char* member,
                          int forbidState);
int fakeModifyGroup(unsigned int* clientNo, const char* groupId, const char* groupName, int type,
                    const char* province, const char* city, int scope, const char* declared,
                    int permission, const char* groupDomain);
// Matches fakeAckJoinGroupRequest type for type, but the third argument is the invitor here, not a
// `memberId`.
int fakeAckInviteJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* invitor,
                                  int confirm);
int fakeSearchPublicGroups(unsigned int* clientNo, int searchType, const char* keywords);
int fakeQueryGroupMembers(unsigned int* clientNo, const char* groupId, const char* border,
                          int pageSize);
int fakeDeleteGroupMember(unsigned int* clientNo, const char* groupId, const char* member);
int fakeQueryMemberCard(unsigned int* clientNo, const char* groupId, const char* memberId);
// `member` comes before `groupId`, the reverse of fakeQueryMemberCard. Both are `const char*`, so
// swapped arguments still compile.
int fakeModifyMemberCard(unsigned int* clientNo, const char* member, const char* groupId,
                         const char* display, const char* phone, const char* mail,
                         const char* remark);
int fakeSetGroupMessageOption(unsigned int* clientNo, const char* groupId, int isNotice,
                              int isApplePush);
int fakeCreateMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomName,
                                const char* password, const char* keywords, int voiceMode,
                                int square, bool autoClose, bool autoDelete);
int fakeDeleteMemberMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId,
                                      const char* member, bool isAccount);
int fakeDismissMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId);
int fakeQueryMultimediaMeetings(unsigned int* clientNo, int meetingType, const char* keywords);
int fakeQueryMeetingMembers(unsigned int* clientNo, int meetingType, const char* roomId);
// Takes no `meetingType`, unlike the other multimedia meeting functions here. The bools and the
// count convert into one another silently, so check their order at each call.
int fakeInviteJoinMultimediaMeeting(unsigned int* clientNo, const char* roomId, bool isPhone,
                                    const char** members, int memberCount, bool isSpeak,
                                    bool isListen, const char* displayNumber);
int fakeCreateInterphoneMeeting(unsigned int* clientNo, const char** members, int memberCount);
int fakeControlInterphoneMic(unsigned int* clientNo, bool isControl, const char* interphoneId);
int fakePublishVideo(unsigned int* clientNo, const char* roomId);
int fakeUnpublishVideo(unsigned int* clientNo, const char* roomId);
// `callid` is an output: it is pointed at text the caller does not own. Copy the id if it must
// outlive another call, for instance to release the first of two calls.
int fakeMakeCall(const char** callid, int callType, const char* called);
int fakeReleaseCall(const char* callid, int reason);
int fakeEnableLoudsSpeaker(bool enable);
int fakeSetUserData(int type, const char* data);
int fakeSetVideoConferenceAddr(const char* address);
int fakeSetVideoConferenceLocalNamePrefix(const char* prefix);
int fakeReleaseVideoConference();
