/*
 * Turns the server's group and meeting answers into calls of the core's event callbacks.
 * RegisterGroupMeetingAnswers ties each message type to a handler. Handlers with a body go through
 * textAnswer, which settles the reason, parses, makes the text, logs and reports; the others go
 * through resultAnswer, which passes on the reason alone. The named handlers differ only in what
 * they give textAnswer: the body type, the slot, the log record and the function that makes the
 * text. No state is kept between answers; the client number from the envelope goes along with each
 * report.
 */
#include "servicecore/source/GroupMeetingAnswers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "servicecore/source/AnswerReport.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/CreateGroupResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetailResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCardResp.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMicResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphoneResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingListResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembersResp.pb.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/GroupMeetingJson.h"
#include "servicecore/source/ResponseHandlers.h"

namespace {

using TextSlot = void (*SerphoneCoreCallbacks::*)(SerphoneCore*, unsigned int, int, const char*);
using ResultSlot = void (*SerphoneCoreCallbacks::*)(SerphoneCore*, unsigned int, int);

// Fills the writer's file place in the extra line of the meeting lists; the ordinary line has the
// handler's tag there.
constexpr const char* kServiceManageFile = "ECserviceManage.cpp";

// The log lines of a handler: the tag and line of the core log writer's file and line places, and
// for the meeting lists a line before it, naming the handler, when a document was made.
struct AnswerLog {
  const char* tag;
  int line;
  const char* format;  // one %s: the text
  // Null means no extra line, and `detailLine` counts only when this is set, so the shorter
  // initialisers below can leave both out.
  const char* detailName = nullptr;
  int detailLine = 0;
};

// Log lines by handler; the numbers stand where the log writer puts a source line.
constexpr AnswerLog kCreateGroupLog{"onCreateGroup", 2674, "groupid=%s"};
constexpr AnswerLog kGroupDetailLog{"onQueryGroupDetail", 3410, "jsonString=%s"};
constexpr AnswerLog kOwnGroupsLog{"onQueryOwnGroup", 3257, "jsonString=%s"};
// A tag is only log text. Dispatch goes by the slot, here onSearchPublicGroup, so changing a tag
// changes the log and nothing else.
constexpr AnswerLog kSearchGroupsLog{"onSearchPubliGroups", 3785, "jsonString=%s"};
constexpr AnswerLog kGroupMembersLog{"onQueryGroupMember", 3892, "jsonString=%s"};
constexpr AnswerLog kMemberCardLog{"onQueryGroupMemberCard", 4093, "jsonString=%s"};
constexpr AnswerLog kCreateMeetingLog{"onCreateMultimediaMeeting", 4896, "meetingid=%s"};
// An interphone id is logged under the same "meetingid" label as a meeting's id.
constexpr AnswerLog kCreateInterphoneLog{"onCreateInterphoneMeeting", 5508, "meetingid=%s"};
// With a document made, this record gives two log lines, 5293 and then 5300; without one, only the
// line at 5300.
constexpr AnswerLog kMeetingListLog{"onQueryMultiMediaMeetings", 5300, "jsonString=%s",
                                    "onAsynQueryMultiMediaMeetings", 5293};
constexpr AnswerLog kMeetingMembersLog{"onQueryMultiMeetingMembers", 5054, "jsonString=%s",
                                       "onAsynQueryMultiMeetingMembers", 5047};
constexpr AnswerLog kInterphoneMembersLog{"onQueryInterphoneMembers", 5150, "jsonString=%s",
                                          "onAsynQueryInterphoneMembers", 5143};

// A plain text answer: the field's copy when present (an empty field gives an empty text).
std::optional<JsonReport> idText(bool present, const std::string& value) {
  // None reaches the callback as a null pointer, while a present but empty field reaches it as "".
  // The two must stay apart.
  if (!present) return std::nullopt;
  // A JsonReport has one text for the callback and one for the log; an id is the same in both.
  return JsonReport{value, value};
}

// Reads the body when there is one to read, makes the text from it and reports it through `slot`.
// `make` takes the parsed body and returns the text, or none. Logs by `log` (none: no line).
template <typename Body, typename Make>
int textAnswer(ECserviceManage& manager, const MsgLiteInner& envelope, TextSlot slot,
               const AnswerLog* log, Make make) {
  // Starts as the server's reason and is replaced in one case only, when a readable body does not
  // parse: 200 then becomes kErrServiceManageProtoData, while 560073 stays 560073.
  int code = static_cast<int>(envelope.protoerrorcode());
  // Stays empty when there is no readable body, when the parse fails, or when `make` returns none.
  // The callback gets null in all three cases, and the code tells a failed parse from the others.
  std::optional<JsonReport> text;
  if (HasReadableBody(envelope)) {
    // `Body` must be the message that belongs to the registered type. Protobuf tolerates unknown
    // fields, so a wrong type here may parse without an error and merely come out with fields
    // missing.
    Body body;
    if (ParseEnvelopeBody(envelope, /*decipher=*/false, "", &body) != 0) {
      code = kErrServiceManageProtoData;
    } else {
      // `make` runs only on a body that parsed, so the functions given as `make` need no error
      // path; returning none means that there is nothing to show.
      text = make(body);
    }
  }
  if (log) {
    // A null pointer must not reach %s, so the log shows "(null)". Otherwise the pointer leads
    // into `text`, which lives until the function returns.
    const char* logText = text ? text->logText.c_str() : "(null)";
    // The extra line needs a document as well as a name, whereas the ordinary line below is
    // written even when there is no text.
    if (log->detailName && text) {
      serphone_log_print(kServiceManageFile, log->detailLine,
                         "%s,tcpMsgIdOut=%u,reason=%d,jsonstr=%s \n", log->detailName,
                         envelope.protoclientno(), code, logText);
    }
    serphone_log_print(log->tag, log->line, log->format, logText);
  }
  // The pointer handed over is valid only until this function returns, because `text` is local.
  ReportThroughSlot(manager, slot, envelope.protoclientno(), code,
                    text ? text->text.c_str() : nullptr);
  // The same code that was reported, so a caller sees a failed parse as well.
  return code;
}

// For answers whose slot has no text parameter. It neither parses nor logs, and whatever the body
// holds cannot change the result.
int resultAnswer(ECserviceManage& manager, const MsgLiteInner& envelope, ResultSlot slot) {
  const int code = static_cast<int>(envelope.protoerrorcode());
  ReportThroughSlot(manager, slot, envelope.protoclientno(), code);
  return code;
}

}  // namespace

// A body with groupid "g5" and reason 200 reports the client number, 200 and "g5"; without the
// field the text is null and the reason is still 200.
int onAsynCreateGroup(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<CreateGroupRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onCreateGroup, &kCreateGroupLog,
      [](const CreateGroupRespInner& b) { return idText(b.has_groupid(), b.groupid()); });
}

// The document is wrapped in an optional because GroupDetailJson always makes one: even a body
// without any field gives "isDiscuss":false. So a null text here means another reason or a failed
// parse.
int onAsynGetGroupDetail(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<GetGroupDetailRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onQueryGroupDetail, &kGroupDetailLog,
      [](const GetGroupDetailRespInner& b) { return std::optional(GroupDetailJson(b)); });
}

// OwnGroupsJson goes in directly because it can answer none by itself: a list without groups is
// reported as 200 with a null text.
int onAsynQueryOwnGroups(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<GetOwnerGroupsRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onQueryOwnGroup, &kOwnGroupsLog, OwnGroupsJson);
}

int onAsynSearchPublicGroups(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<SearchGroupsRespInner>(manager, envelope,
                                           &SerphoneCoreCallbacks::onSearchPublicGroup,
                                           &kSearchGroupsLog, SearchGroupsJson);
}

// A group id alone makes no document; without at least one member the text is null.
int onAsynQueryGroupMembers(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<GetGroupMembersRespInner>(manager, envelope,
                                              &SerphoneCoreCallbacks::onQueryGroupMember,
                                              &kGroupMembersLog, GroupMembersJson);
}

// Wrapped like the group detail: a body that parses gives a document.
int onAsynQueryMemberCard(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<QueryGroupMemberCardRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onQueryGroupMemberCard, &kMemberCardLog,
      [](const QueryGroupMemberCardRespInner& b) { return std::optional(GroupMemberCardJson(b)); });
}

int onAsynCreateMultimediaMeeting(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<CreateMultimediaMeetingRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onCreateMultimediaMeeting, &kCreateMeetingLog,
      [](const CreateMultimediaMeetingRespInner& b) {
        // Presence is passed beside the value because a protobuf getter returns the same empty
        // string for an unset field and for an empty one.
        return idText(b.has_meetingid(), b.meetingid());
      });
}

int onAsynQueryMultiMediaMeetings(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<GetMeetingListRespInner>(manager, envelope,
                                             &SerphoneCoreCallbacks::onQueryMultiMediaMeetings,
                                             &kMeetingListLog, MeetingListJson);
}

// Shares the slot onQueryMeetingMembers with onAsynQueryInterphoneMembers. The event itself does
// not say which query it answers; the client number does, and the members of the entries differ
// too.
int onAsynQueryMultiMeetingMembers(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<GetMeetingMembersRespInner>(manager, envelope,
                                                &SerphoneCoreCallbacks::onQueryMeetingMembers,
                                                &kMeetingMembersLog, MeetingMembersJson);
}

int onAsynCreateInterphoneMeeting(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<CreateInterphoneRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onCreateInterphoneMeeting, &kCreateInterphoneLog,
      [](const CreateInterphoneRespInner& b) {
        return idText(b.has_interphoneid(), b.interphoneid());
      });
}

// The one text handler without a log record, so textAnswer writes no line for it. The reported
// text is the controller field, or null when the answer has none.
int onAsynControlInterphoneMic(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<ControlInterphoneMicRespInner>(
      manager, envelope, &SerphoneCoreCallbacks::onControlInterphoneMic, /*log=*/nullptr,
      [](const ControlInterphoneMicRespInner& b) {
        return idText(b.has_controller(), b.controller());
      });
}

// Reports through the meeting members' slot but keeps its own log record, so the two kinds stay
// distinguishable in the log.
int onAsynQueryInterphoneMembers(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return textAnswer<GetInterphoneMembersRespInner>(manager, envelope,
                                                   &SerphoneCoreCallbacks::onQueryMeetingMembers,
                                                   &kInterphoneMembersLog, InterphoneMembersJson);
}

// An answer whose body matters needs a named handler above and a line in the first block; one that
// carries only a reason needs just a row in the table. A type put in the table has its body
// ignored.
void RegisterGroupMeetingAnswers(ResponseHandlers& handlers) {
  handlers.setAnswerHandler(kMsgTypeCreateGroup, onAsynCreateGroup);
  handlers.setAnswerHandler(kMsgTypeGetGroupDetail, onAsynGetGroupDetail);
  handlers.setAnswerHandler(kMsgTypeGetOwnerGroups, onAsynQueryOwnGroups);
  handlers.setAnswerHandler(kMsgTypeSearchGroups, onAsynSearchPublicGroups);
  handlers.setAnswerHandler(kMsgTypeGetGroupMembers, onAsynQueryGroupMembers);
  handlers.setAnswerHandler(kMsgTypeQueryGroupMemberCard, onAsynQueryMemberCard);
  handlers.setAnswerHandler(kMsgTypeCreateMultimediaMeeting, onAsynCreateMultimediaMeeting);
  handlers.setAnswerHandler(kMsgTypeGetMeetingList, onAsynQueryMultiMediaMeetings);
  handlers.setAnswerHandler(kMsgTypeGetMeetingMembers, onAsynQueryMultiMeetingMembers);
  handlers.setAnswerHandler(kMsgTypeCreateInterphone, onAsynCreateInterphoneMeeting);
  handlers.setAnswerHandler(kMsgTypeControlInterphoneMic, onAsynControlInterphoneMic);
  handlers.setAnswerHandler(kMsgTypeGetInterphoneMembers, onAsynQueryInterphoneMembers);

  // The answers that carry only their reason.
  const std::pair<uint32_t, ResultSlot> resultOnly[] = {
      {kMsgTypeDismissGroup, &SerphoneCoreCallbacks::onDismissGroup},
      {kMsgTypeQuitGroup, &SerphoneCoreCallbacks::onQuitGroup},
      {kMsgTypeJoinGroup, &SerphoneCoreCallbacks::onJoinGroup},
      {kMsgTypeConfirmJoinGroup, &SerphoneCoreCallbacks::onReplyRequestJoinGroup},
      {kMsgTypeInviteJoinGroup, &SerphoneCoreCallbacks::onInviteJoinGroup},
      {kMsgTypeForbidMemberSpeak, &SerphoneCoreCallbacks::onForbidMemberSpeakGroup},
      {kMsgTypeModifyGroup, &SerphoneCoreCallbacks::onModifyGroup},
      {kMsgTypeConfirmInviteJoinGroup, &SerphoneCoreCallbacks::onReplyInviteJoinGroup},
      {kMsgTypeDeleteGroupMember, &SerphoneCoreCallbacks::onDeleteGroupMember},
      {kMsgTypeModifyMemberCard, &SerphoneCoreCallbacks::onModifyGroupMemberCard},
      {kMsgTypeSetGroupMessageRule, &SerphoneCoreCallbacks::onSetGroupMessageRule},
      {kMsgTypeDeleteMultimediaMeetingMember,
       &SerphoneCoreCallbacks::onDeleteMemberMultiMediaMeeting},
      {kMsgTypeDismissMultimediaMeeting, &SerphoneCoreCallbacks::onDismissMultiMediaMeeting},
      {kMsgTypeInviteJoinChatRoom, &SerphoneCoreCallbacks::onInviteJoinMultiMediaMeeting},
      {kMsgTypePublishVideo, &SerphoneCoreCallbacks::onPublishVideo},
      {kMsgTypeUnpublishVideo, &SerphoneCoreCallbacks::onUnpublishVideo},
  };
  for (const auto& [type, slot] : resultOnly) {
    // The slot is captured by value because the table is local and the stored handler is called
    // after this function has returned. The `slot = slot` form is needed because before C++20 a
    // lambda cannot capture a structured binding directly.
    handlers.setAnswerHandler(
        type, [slot = slot](ECserviceManage& manager, const MsgLiteInner& envelope) {
          return resultAnswer(manager, envelope, slot);
        });
  }
}
