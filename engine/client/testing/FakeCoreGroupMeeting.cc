/*
 * Records the flat group, meeting and basic call functions in the current FakeCore and returns
 * whatever result is scripted for each name. The group and meeting requests take the client
 * number's address as their first parameter and pass it on last, so FakeCore can fill it; it is
 * not among the recorded arguments. The call functions at the end pass null there, as they have no
 * such number. Nothing here keeps groups or meetings: a test sees only the log and the results,
 * apart from makeCall, which also invents a call id.
 */
#include "engine/client/testing/FakeCoreGroupMeeting.h"

#include <mutex>
#include <vector>

#include "engine/client/testing/FakeCore.h"

namespace {

std::string n(long long value) { return std::to_string(value); }
// Bools are logged as "1" or "0", the same text that an int of that value gives.
std::string flag(bool value) { return value ? "1" : "0"; }
std::string t(const char* text) { return FakeCoreText(text); }

// The first `count` entries, "a,b"; "(null)" for no list.
std::string list(const char** members, int count) {
  // Checked before count is looked at, so a null list is told apart from a list with a count of 0,
  // which gives an empty text.
  if (!members) return "(null)";
  std::string joined;
  for (int i = 0; i < count; ++i) {
    if (i > 0) joined += ',';
    // A null entry is kept as "(null)" rather than skipped: {"a", null} with count 2 gives
    // "a,(null)". The array must hold at least count entries.
    joined += t(members[i]);
  }
  return joined;
}

// No default for clientNo here, so each function has to say whether it hands out a number.
int record(const char* function, std::vector<std::string> arguments, unsigned int* clientNo) {
  return FakeCore::current().record(function, std::move(arguments), clientNo);
}

}  // namespace

// The recorded order follows the parameters after the client number, giving ten entries; a test
// that indexes them finds the name at 0 and isDiscuss at 9.
int fakeCreateGroup(unsigned int* c, const char* name, int type, const char* province,
                    const char* city, int scope, const char* declared, int permission, int mode,
                    const char* domain, bool isDiscuss) {
  return record("createGroup",
                {t(name), n(type), t(province), t(city), n(scope), t(declared), n(permission),
                 n(mode), t(domain), flag(isDiscuss)},
                c);
}
int fakeDeleteGroup(unsigned int* c, const char* groupId) {
  return record("deleteGroup", {t(groupId)}, c);
}
int fakeQuitGroup(unsigned int* c, const char* groupId) {
  return record("quitGroup", {t(groupId)}, c);
}
int fakeJoinGroup(unsigned int* c, const char* groupId, const char* declared) {
  return record("joinGroup", {t(groupId), t(declared)}, c);
}
int fakeAckJoinGroupRequest(unsigned int* c, const char* groupId, const char* memberId,
                            int confirm) {
  return record("ackJoinGroupRequest", {t(groupId), t(memberId), n(confirm)}, c);
}
int fakeInviteJoinGroup(unsigned int* c, const char* groupId, const char* declared,
                        const char** members, int count, int confirm) {
  // The count is logged beside the joined list because the text alone is ambiguous: a member "a,b"
  // looks like two members, and a null list hides the count that came with it.
  return record("inviteJoinGroup",
                {t(groupId), t(declared), list(members, count), n(count), n(confirm)}, c);
}
int fakeGetGroupDetail(unsigned int* c, const char* groupId) {
  return record("getGroupDetail", {t(groupId)}, c);
}
int fakeQueryOwnGroups(unsigned int* c, const char* border, int pageSize, int target) {
  return record("queryOwnGroups", {t(border), n(pageSize), n(target)}, c);
}
int fakeForbidMemberSpeak(unsigned int* c, const char* groupId, const char* member, int state) {
  return record("forbidMemberSpeak", {t(groupId), t(member), n(state)}, c);
}
int fakeModifyGroup(unsigned int* c, const char* groupId, const char* name, int type,
                    const char* province, const char* city, int scope, const char* declared,
                    int permission, const char* domain) {
  // Close to createGroup's list but not the same: groupId comes first, and there is no mode or
  // isDiscuss, so the positions differ between the two.
  return record("modifyGroup",
                {t(groupId), t(name), n(type), t(province), t(city), n(scope), t(declared),
                 n(permission), t(domain)},
                c);
}
int fakeAckInviteJoinGroupRequest(unsigned int* c, const char* groupId, const char* invitor,
                                  int confirm) {
  return record("ackInviteJoinGroupRequest", {t(groupId), t(invitor), n(confirm)}, c);
}
int fakeSearchPublicGroups(unsigned int* c, int searchType, const char* keywords) {
  return record("searchPublicGroups", {n(searchType), t(keywords)}, c);
}
int fakeQueryGroupMembers(unsigned int* c, const char* groupId, const char* border, int pageSize) {
  return record("queryGroupMembers", {t(groupId), t(border), n(pageSize)}, c);
}
int fakeDeleteGroupMember(unsigned int* c, const char* groupId, const char* member) {
  return record("deleteGroupMember", {t(groupId), t(member)}, c);
}
int fakeQueryMemberCard(unsigned int* c, const char* groupId, const char* memberId) {
  return record("queryMemberCard", {t(groupId), t(memberId)}, c);
}
// Here the member comes before the group, the reverse of queryMemberCard; the log keeps that
// order.
int fakeModifyMemberCard(unsigned int* c, const char* member, const char* groupId,
                         const char* display, const char* phone, const char* mail,
                         const char* remark) {
  return record("modifyMemberCard",
                {t(member), t(groupId), t(display), t(phone), t(mail), t(remark)}, c);
}
// isNotice is an int despite its name, so it is logged as a number and a value such as 2 stays
// visible instead of becoming "1".
int fakeSetGroupMessageOption(unsigned int* c, const char* groupId, int isNotice, int push) {
  return record("setGroupMessageOption", {t(groupId), n(isNotice), n(push)}, c);
}
int fakeCreateMultimediaMeeting(unsigned int* c, int type, const char* name, const char* password,
                                const char* keywords, int voiceMode, int square, bool autoClose,
                                bool autoDelete) {
  return record("createMultimediaMeeting",
                {n(type), t(name), t(password), t(keywords), n(voiceMode), n(square),
                 flag(autoClose), flag(autoDelete)},
                c);
}
// isAccount is logged last as a flag, so a test can tell apart two removals that name the same
// member.
int fakeDeleteMemberMultimediaMeeting(unsigned int* c, int type, const char* roomId,
                                      const char* member, bool isAccount) {
  return record("deleteMemberMultimediaMeeting", {n(type), t(roomId), t(member), flag(isAccount)},
                c);
}
int fakeDismissMultimediaMeeting(unsigned int* c, int type, const char* roomId) {
  return record("dismissMultimediaMeeting", {n(type), t(roomId)}, c);
}
int fakeQueryMultimediaMeetings(unsigned int* c, int type, const char* keywords) {
  return record("queryMultimediaMeetings", {n(type), t(keywords)}, c);
}
int fakeQueryMeetingMembers(unsigned int* c, int type, const char* roomId) {
  return record("queryMeetingMembers", {n(type), t(roomId)}, c);
}
int fakeInviteJoinMultimediaMeeting(unsigned int* c, const char* roomId, bool isPhone,
                                    const char** members, int count, bool isSpeak, bool isListen,
                                    const char* displayNumber) {
  // Unlike the other requests on multimedia meetings, this one has no type, so the room id is the
  // first entry.
  return record("inviteJoinMultimediaMeeting",
                {t(roomId), flag(isPhone), list(members, count), n(count), flag(isSpeak),
                 flag(isListen), t(displayNumber)},
                c);
}
int fakeCreateInterphoneMeeting(unsigned int* c, const char** members, int count) {
  return record("createInterphoneMeeting", {list(members, count), n(count)}, c);
}
int fakeControlInterphoneMic(unsigned int* c, bool isControl, const char* interphoneId) {
  return record("controlInterphoneMic", {flag(isControl), t(interphoneId)}, c);
}
int fakePublishVideo(unsigned int* c, const char* roomId) {
  return record("publishVideo", {t(roomId)}, c);
}
int fakeUnpublishVideo(unsigned int* c, const char* roomId) {
  return record("unpublishVideo", {t(roomId)}, c);
}

// The new id is an output and so is not logged. The text behind *callid lives in a static string
// and holds until the next successful call that asks for an id; a caller that needs it longer must
// copy it.
int fakeMakeCall(const char** callid, int callType, const char* called) {
  static std::mutex lock;
  static std::string lastCallId;
  FakeCore& fake = FakeCore::current();
  const int result = fake.record("makeCall", {n(callType), t(called)}, nullptr);
  // A refused call leaves *callid as it was. A null callid is accepted too: the call is logged and
  // the result returned, without making an id.
  if (result != 0 || !callid) return result;
  std::lock_guard<std::mutex> hold(lock);
  // The number is the count of makeCall entries in the log, this one included. Refused calls count
  // as well: if the first is refused and the second succeeds, the second gets "callid-2". After
  // clearCalls the count starts again, so earlier ids can come back.
  lastCallId = "callid-" + std::to_string(fake.callsOf("makeCall").size());
  *callid = lastCallId.c_str();
  return 0;
}
// Any callid is accepted, whether or not makeCall produced it; an error comes back only if a test
// scripts one.
int fakeReleaseCall(const char* callid, int reason) {
  return record("releaseCall", {t(callid), n(reason)}, nullptr);
}
int fakeEnableLoudsSpeaker(bool enable) {
  return record("enableLoudsSpeaker", {flag(enable)}, nullptr);
}
// The data is logged and goes no further: fakeGetUserData answers from the incoming caller data
// that a test scripts, not from what was set here.
int fakeSetUserData(int type, const char* data) {
  return record("setUserData", {n(type), t(data)}, nullptr);
}
int fakeSetVideoConferenceAddr(const char* address) {
  return record("setVideoConferenceAddr", {t(address)}, nullptr);
}
int fakeSetVideoConferenceLocalNamePrefix(const char* prefix) {
  return record("setVideoConferenceLocalNamePrefix", {t(prefix)}, nullptr);
}
// Logged with an empty argument list, so a test can check only that it was called, how often and
// in what order.
int fakeReleaseVideoConference() { return record("releaseVideoConference", {}, nullptr); }
