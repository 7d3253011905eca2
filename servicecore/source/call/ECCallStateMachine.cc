/*
 * Runs call signalling on one thread of its own. Application calls and frames from the connector
 * become CallMsg objects in a queue, and the call thread feeds them to ProcessSMEvent, guided by
 * the state and rule tables below. Expired timers, member-video replies and picture-size changes
 * reach that thread through the same wake-up. Sessions, settings, the queue, the counters and the
 * thread handle each have a lock, so application threads can read and change settings directly.
 * The script must be loaded before the thread starts, and the thread must be joined before
 * sessions and media engines are taken down.
 */
#include "servicecore/source/call/ECCallStateMachine.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>

#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/CoreWaits.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ReqMessage.h"
#include "servicecore/source/call/CallOwner.h"
#include "servicecore/source/call/ECcallProtobufLayer.h"
#include "servicecore/source/call/VideoConferenceMembers.h"
#include "servicecore/source/common.h"
#include "servicecore/source/media/ECMediaInterface.h"

namespace {

using fsm::kAnyStatus;
using Rule = fsm::CScriptRule<CallMsg>;
using State = fsm::CScriptState<CallMsg>;
using Table = fsm::CScriptTable<CallMsg>;

// The table is registered under this name in LoadScript and looked up by it again for each new
// session, so both places must use the same constant.
constexpr const char* kMachineName = "Common";
constexpr int kScriptSecondNumber = 15;
constexpr int kScriptTableSize = 1024;
// One day. With no timer running the call thread sleeps this long at a time; a queued event ends
// the sleep early, and a wake-up without work merely runs one empty round.
constexpr long kIdleWaitSeconds = 86400;
constexpr auto kFailedWaitBackOff = std::chrono::seconds(1);
// Values of m_IsProcessing. The thread's loop goes on until it reads the stop value, then the
// thread itself writes the over value; a failed thread creation writes the over value too.
constexpr int kProcessStop = 0;
constexpr int kProcessRunning = 1;
constexpr int kProcessOver = 2;
// Reasons from 1 to this value are shifted by kCallReasonPeerBase when a release is reported,
// which keeps them apart from reasons outside that range.
constexpr int kMaxPeerReason = 999;
constexpr int kReasonModulo = 1000;
constexpr int kUserDataInvite = 2;
// These three numbers are the `type` argument of setAudioConfigEnabled and getAudioConfigEnabled,
// so applications depend on their values.
constexpr int kAgc = 0;
constexpr int kEc = 1;
constexpr int kNs = 2;
constexpr int kEcDefaultMode = 4;
constexpr int kNsDefaultMode = 6;
constexpr int kAgcDefaultMode = 3;
constexpr int kNetworkWifi = 1;
constexpr int kNetworkLan = 5;
// Marks a session without a capture device. It is also passed to ECML_stop_render for the side,
// channel or device, that the call does not concern.
constexpr int kNoDevice = -1;
constexpr size_t kCameraTextSize = 256;
// The engine's own part of every call id it makes: so many decimal digits, drawn once.
constexpr int kCallIdPartDigits = 6;
// Must stay ten to the power of kCallIdPartDigits: with 6 digits the values run from 0 to 999999.
// A larger limit would produce parts wider than the padding and give call ids of varying layout.
constexpr uint32_t kCallIdPartValues = 1000000;

// The distribution includes its upper bound, hence the minus one. The constructor calls this once,
// so the ids of one machine share the same part.
uint32_t DrawCallIdPart() {
  std::random_device device;
  return std::uniform_int_distribution<uint32_t>(0, kCallIdPartValues - 1)(device);
}

// Put into m_Cause of a hang-up that this side queues itself. OnUnexpectedEvent compares against
// it to tell such a hang-up from one the application asked for when the call is already gone.
constexpr const char* kOwnHangUpCause = "own hang-up";

// The static CallEvt_ functions get no object from the media engine, so they find the machine
// here. The machine constructed last is the one they reach; while the pointer is null they return
// 0 without doing anything.
std::atomic<ECCallStateMachine*> g_machine{nullptr};

// One state of the script: the id that rules refer to and the name it is registered with.
struct StateRow {
  CallStateId id;
  const char* name;
};

constexpr StateRow kStates[] = {
    {stIdle, "stIdle"},
    {stSend100TryWaitUserAlerting, "stSend100TryWaitUserAlerting"},
    {stSend180WaitUserAnswer, "stSend180WaitUserAnswer"},
    {stSend200WaitACK, "stSend200WaitACK"},
    {stSendRefuseWaitACK, "stSendRefuseWaitACK"},
    {stOutSendInviteWaitCTAlerting, "stOutSendInviteWaitCTAlerting"},
    {stOutRecv180WaitCTAnswer, "stOutRecv180WaitCTAnswer"},
    {stVoipTalking, "stVoipTalking"},
    {stContinueWaitBye200, "stContinueWaitBye200"},
    {stSendCancelWait200, "stSendCancelWait200"},
    {stUndefine, "stUndefine"},
    {stEnd, "stEnd"},
};

// One transition: a session in `state` that receives `msg` goes on to `next`. For example,
// stVoipTalking with CallMsg_User_BYE leads to stContinueWaitBye200, and the peer's 200OK then
// leads to stEnd, where the session is deleted.
struct RuleRow {
  CallStateId state;
  CallMsgId msg;
  CallStateId next;
};

// The 48 rules of "Common", per state in the order they are added; the first match wins.
constexpr RuleRow kRules[] = {
    {stIdle, CallMsg_User_Invite, stOutSendInviteWaitCTAlerting},
    {stIdle, CallMsg_ProtoBuf_Invite, stSend100TryWaitUserAlerting},
    {stSend100TryWaitUserAlerting, CallMsg_User_180Ring, stSend180WaitUserAnswer},
    {stSend100TryWaitUserAlerting, CallMsg_User_Refuse, stSendRefuseWaitACK},
    {stSend100TryWaitUserAlerting, CallMsg_User_BYE, stSendRefuseWaitACK},
    {stSend100TryWaitUserAlerting, CallMsg_ProtoBuf_Cancel, stSendRefuseWaitACK},
    {stSend100TryWaitUserAlerting, CallSessionEvt_InterError, stEnd},
    {stSend180WaitUserAnswer, CallMsg_User_200OK, stSend200WaitACK},
    {stSend180WaitUserAnswer, CallMsg_User_Refuse, stSendRefuseWaitACK},
    {stSend180WaitUserAnswer, CallMsg_User_BYE, stSendRefuseWaitACK},
    {stSend180WaitUserAnswer, CallMsg_ProtoBuf_Cancel, stSendRefuseWaitACK},
    {stSend180WaitUserAnswer, CallSessionTimer_Expired, stEnd},
    {stSend200WaitACK, CallMsg_ProtoBuf_ACK, stVoipTalking},
    {stSend200WaitACK, CallSessionTimer_Expired, stEnd},
    {stSend200WaitACK, CallMsg_Connector_Err, stEnd},
    {stSend200WaitACK, CallSessionEvt_InterError, stEnd},
    {stSend200WaitACK, CallMsg_User_BYE, stEnd},
    {stSendRefuseWaitACK, CallMsg_ProtoBuf_ACK, stEnd},
    {stSendRefuseWaitACK, CallSessionTimer_Expired, stEnd},
    {stSendRefuseWaitACK, CallMsg_Connector_Err, stEnd},
    {stOutSendInviteWaitCTAlerting, CallMsg_ProtoBuf_180Ring, stOutRecv180WaitCTAnswer},
    {stOutSendInviteWaitCTAlerting, CallMsg_ProtoBuf_183Processing, stOutRecv180WaitCTAnswer},
    {stOutSendInviteWaitCTAlerting, CallMsg_User_Cancel, stSendCancelWait200},
    {stOutSendInviteWaitCTAlerting, CallMsg_ProtoBuf_Refuse, stEnd},
    {stOutSendInviteWaitCTAlerting, CallSessionTimer_Expired, stEnd},
    {stOutSendInviteWaitCTAlerting, CallMsg_User_BYE, stSendCancelWait200},
    {stOutSendInviteWaitCTAlerting, CallMsg_Connector_Err, stEnd},
    {stOutSendInviteWaitCTAlerting, CallSessionEvt_InterError, stEnd},
    {stOutRecv180WaitCTAnswer, CallMsg_ProtoBuf_200OK, stVoipTalking},
    {stOutRecv180WaitCTAnswer, CallMsg_User_Cancel, stSendCancelWait200},
    {stOutRecv180WaitCTAnswer, CallMsg_ProtoBuf_Refuse, stEnd},
    {stOutRecv180WaitCTAnswer, CallSessionTimer_Expired, stEnd},
    {stOutRecv180WaitCTAnswer, CallMsg_User_BYE, stSendCancelWait200},
    {stVoipTalking, CallMsg_ProtoBuf_BYE, stEnd},
    {stVoipTalking, CallMsg_User_BYE, stContinueWaitBye200},
    {stVoipTalking, CallSessionEvt_InterError, stEnd},
    {stVoipTalking, CallMsg_User_SwitchMediaRequest, stVoipTalking},
    {stVoipTalking, CallMsg_ProtoBuf_Invite, stVoipTalking},
    {stVoipTalking, CallMsg_User_SwitchMediaResponse, stVoipTalking},
    {stVoipTalking, CallMsg_ProtoBuf_200OK, stVoipTalking},
    {stContinueWaitBye200, CallMsg_ProtoBuf_200OK, stEnd},
    {stContinueWaitBye200, CallSessionTimer_Expired, stEnd},
    {stContinueWaitBye200, CallMsg_Connector_Err, stEnd},
    {stSendCancelWait200, CallMsg_ProtoBuf_200OK, stEnd},
    {stSendCancelWait200, CallSessionTimer_Expired, stEnd},
    {stSendCancelWait200, CallMsg_Connector_Err, stEnd},
    {stUndefine, CallSessionTimer_Expired, stEnd},
    {stEnd, CallSessionEvt_InterError, stEnd},
};

// The names of the message ids that have one (14, 28, 29 and 30 have none).
constexpr std::pair<CallMsgId, const char*> kMsgNames[] = {
    {CallMsg_ProtoBuf_Invite, "CallMsg_ProtoBuf_Invite"},
    {CallMsg_ProtoBuf_100Try, "CallMsg_ProtoBuf_100Try"},
    {CallMsg_ProtoBuf_180Ring, "CallMsg_ProtoBuf_180Ring"},
    {CallMsg_ProtoBuf_183Processing, "CallMsg_ProtoBuf_183Processing"},
    {CallMsg_ProtoBuf_200OK, "CallMsg_ProtoBuf_200OK"},
    {CallMsg_ProtoBuf_202Accept, "CallMsg_ProtoBuf_202Accept"},
    {CallMsg_ProtoBuf_ACK, "CallMsg_ProtoBuf_ACK"},
    {CallMsg_ProtoBuf_BYE, "CallMsg_ProtoBuf_BYE"},
    {CallMsg_ProtoBuf_Cancel, "CallMsg_ProtoBuf_Cancel"},
    {CallMsg_ProtoBuf_Refer, "CallMsg_ProtoBuf_Refer"},
    {CallMsg_ProtoBuf_Refuse, "CallMsg_ProtoBuf_Refuse"},
    {CallMsg_ProtoBuf_Info, "CallMsg_ProtoBuf_Info"},
    {CallMsg_ProtoBuf_Message, "CallMsg_ProtoBuf_Message"},
    {CallMsg_ProtoBuf_Reg, "CallMsg_ProtoBuf_Reg"},
    {CallMsg_User_Invite, "CallMsg_User_Invite"},
    {CallMsg_User_100Try, "CallMsg_User_100Try"},
    {CallMsg_User_180Ring, "CallMsg_User_180Ring"},
    {CallMsg_User_183Processing, "CallMsg_User_183Processing"},
    {CallMsg_User_200OK, "CallMsg_User_200OK"},
    {CallMsg_User_202Accept, "CallMsg_User_202Accept"},
    {CallMsg_User_ACK, "CallMsg_User_ACK"},
    {CallMsg_User_BYE, "CallMsg_User_BYE"},
    {CallMsg_User_Cancel, "CallMsg_User_Cancel"},
    {CallMsg_User_Refer, "CallMsg_User_Refer"},
    {CallMsg_User_Refuse, "CallMsg_User_Refuse"},
    {CallMsg_User_Info, "CallMsg_User_Info"},
    {CallMsg_User_Message, "CallMsg_User_Message"},
    {CallMsg_Connector_Resp200, "CallMsg_Connector_Resp200"},
    {CallMsg_Connector_Err, "CallMsg_Connector_Err"},
    {CallMsg_Connector_Expired, "CallMsg_Connector_Expired"},
    {CallSessionEvt_InternalEvent, "CallSessionEvt_InternalEvent"},
    {CallSessionTimer_Expired, "CallSessionTimer_Expired"},
    {CallSessionEvt_InterError, "CallSessionEvt_InterError"},
    {CallSessionEvt_Undefine, "CallSessionEvt_Undefine"},
};

// setCodecEnabled's codec numbers.
struct CodecSwitchRow {
  // The number an application passes for the codec. Lookup compares this field and not the row's
  // position, so rows may be reordered but not renumbered.
  int number;
  const char* name;
  // A pointer to member, so that one table serves both reading and writing the matching flag in
  // codecs_.
  bool CallCodecSettings::*flag;
};

constexpr CodecSwitchRow kCodecSwitches[] = {
    {0, "iLBC", &CallCodecSettings::ilbc},      {1, "G729", &CallCodecSettings::g729},
    {2, "PCMU", &CallCodecSettings::pcmu},      {3, "PCMA", &CallCodecSettings::pcma},
    {4, "H264", &CallCodecSettings::h264},      {5, "SILK8K", &CallCodecSettings::silk8},
    {6, "AMR", &CallCodecSettings::amr},        {7, "VP8", &CallCodecSettings::vp8},
    {8, "SILK16K", &CallCodecSettings::silk16},
};

// Returns null for a number that has no row. The setter then changes nothing and the getter
// answers false.
const CodecSwitchRow* codecSwitch(int codec) {
  for (const CodecSwitchRow& row : kCodecSwitches) {
    if (row.number == codec) return &row;
  }
  return nullptr;
}

// Turns a null C string into an empty one. Building a std::string from null is undefined
// behaviour, and the public functions here accept null for ids, numbers and addresses.
const char* text(const char* value) { return value ? value : ""; }

// Events a peer sends for a call, whose caller and called must be the call's.
bool isPeerEvent(fsm::uint32_f id) {
  // A range test on the enumeration's order: ids up to CallMsg_ProtoBuf_Reg count as sent by the
  // peer and have their numbers checked in PrehandleMessage. A new peer event numbered above that
  // bound would skip the check.
  return id <= CallMsg_ProtoBuf_Reg;  // the probe (14) is answered whoever asks
}

}  // namespace

// Makes at most one replacement: the first "conftype=0" becomes "conftype=1", and if there is
// none, the first "conftype=3" becomes "conftype=2". The results match neither search text, so a
// string with a single such entry stays as it is when rewritten again, which matters because
// getUserData does this on each read.
void rewriteConferenceType(std::string& data) {
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"conftype=0", "conftype=1"},
                                 std::pair<const char*, const char*>{"conftype=3", "conftype=2"}}) {
    const size_t at = data.find(from);
    if (at == std::string::npos) continue;
    data.replace(at, std::strlen(from), to);
    return;
  }
}

// Borrows the owner: the caller keeps it alive for as long as the machine exists, since
// ownedOwner_ stays empty.
ECCallStateMachine::ECCallStateMachine(CallOwner& owner, std::unique_ptr<ECMediaInterface> media)
    : ECCallStateMachine(owner, std::unique_ptr<CallOwner>(), std::move(media)) {}

// Takes the owner over. `*owner` and `std::move(owner)` are arguments of one call and may be
// evaluated in either order; that works because the move only makes a reference here and the
// pointer is emptied later, in the delegated constructor.
ECCallStateMachine::ECCallStateMachine(std::unique_ptr<CallOwner> owner,
                                       std::unique_ptr<ECMediaInterface> media)
    : ECCallStateMachine(*owner, std::move(owner), std::move(media)) {}

// The shared constructor. `owned` is an rvalue reference on purpose: as a by-value parameter it
// could be filled before the owning constructor evaluates `*owner`, which would then dereference
// an empty pointer.
ECCallStateMachine::ECCallStateMachine(CallOwner& owner, std::unique_ptr<CallOwner>&& owned,
                                       std::unique_ptr<ECMediaInterface> media)
    : ownedOwner_(std::move(owned)),
      owner_(owner),
      media_(std::move(media)),
      mediaLayer_(*media_),
      timers_(owner.clock()),
      members_(std::make_unique<VideoConferenceMembers>(*this)),
      callIdPart_(DrawCallIdPart()) {
  // The names are there before any thread can log an event: pushes may arrive before start-up.
  for (const auto& [id, name] : kMsgNames) msgNames_[id] = name;
  // Published last, once the members and the message names are in place, because an engine
  // callback may use the machine from another thread as soon as the pointer is visible.
  g_machine = this;
}

// Takes things down in the reverse order of use: first the call thread, then the route for engine
// callbacks, then the sessions with their channels, and finally the audio and video engines those
// channels live in.
ECCallStateMachine::~ECCallStateMachine() {
  StopCallEventThread();
  ECCallStateMachine* self = this;
  // Clears the pointer if it still names this machine. If another machine was constructed in the
  // meantime, its registration stays.
  g_machine.compare_exchange_strong(self, nullptr);
  std::map<std::string, std::unique_ptr<ECcallsession>> sessions;
  {
    // The map is emptied under the lock but the sessions are closed after it is released. The
    // current session points into the map, so it is cleared in the same step.
    std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
    currentSession_ = nullptr;
    sessions.swap(sessions_);
  }
  // Channels are deleted while the engines are still initialised; the uninit calls below would
  // otherwise come before their channels were released.
  for (auto& [callid, session] : sessions) session->DeleteMediaChannels();
  sessions.clear();
  mediaLayer_.ECML_uninit_audio();
  mediaLayer_.ECML_uninit_video();
}

// --- Script

void ECCallStateMachine::LoadScript() {
  // Loads once. Both start-up and commonTableForTest call this, and a second pass would add the
  // table, its states and its rules again.
  if (scriptLoaded_) return;
  scriptLoaded_ = true;
  m_ScriptManager + new Table(kMachineName, stIdle, kScriptSecondNumber, kScriptTableSize);
  for (const StateRow& state : kStates) {
    // A rule object is not told which state it belongs to, so each state is added first and its
    // own rules right after it. The inner loop keeps the order of kRules, on which the choice of
    // the first match depends.
    m_ScriptManager + new State(state.id, state.name, nullptr, nullptr);
    for (const RuleRow& rule : kRules) {
      // The rule is built for any status, so the reason that releaseCall stores in a message's
      // status does not decide which transition is taken.
      if (rule.state == state.id)
        m_ScriptManager + new Rule(rule.msg, kAnyStatus, rule.next, nullptr);
    }
  }
}

// Loads the script itself, so a test can inspect the table without starting the thread or the
// media engines.
const fsm::CScriptTable<CallMsg>* ECCallStateMachine::commonTableForTest() {
  LoadScript();
  return m_ScriptManager.GetStateMachine(kMachineName);
}

// Falls back to a text with the id in hexadecimal: id 14 has no name and gives "Msg_Undefined
// id(0xe)". The lookup uses find and not the index operator, so asking for an unknown id does not
// add an entry to the map.
std::string ECCallStateMachine::GetMsgName(fsm::uint32_f id) const {
  auto found = msgNames_.find(id);
  if (found != msgNames_.end()) return found->second;
  char name[128];
  std::snprintf(name, sizeof name, "Msg_Undefined id(0x%x)", static_cast<unsigned>(id));
  return name;
}

// --- Start-up and the call thread

int ECCallStateMachine::startCallStateMachine() {
  SERPHONE_LOG("------> Run CallStateMachine Success \n");
  // Comes before the thread is created: events may already be queued, and the first invite handled
  // needs the table when AddNewSession creates its session.
  LoadScript();
  mediaLayer_.ECML_init_video();
  mediaLayer_.ECML_init_audio();
  {
    std::lock_guard<std::mutex> hold(threadLock_);
    // A repeated start keeps the running thread. After StopCallEventThread has set stopping_ no
    // thread is created again, although the rest of the start-up still runs.
    if (thread_ == 0 && !stopping_) {
      // Set before the thread is created, because the new thread tests this value at once and
      // would leave its loop if it still read the stop value.
      m_IsProcessing = kProcessRunning;
      thread_ = CreateYYThread(this, DoCallEventProcessTherad, 0);
      if (thread_ == 0) m_IsProcessing = kProcessOver;
    }
  }
  {
    std::lock_guard<std::mutex> hold(counterLock_);
    // Each start begins the counters anew, so the first call id made afterwards carries counter 1.
    callCounter_ = 0;
    portCounter_ = kPortCounterStart;
  }
  // Needs the initialised engines, since it asks them for their codecs, cameras and capabilities.
  LoadDeviceLists();
  setAudioConfigEnabled(kEc, true, kEcDefaultMode);
  setAudioConfigEnabled(kNs, true, kNsDefaultMode);
  // The start-up's result is that of this last audio setting; the results of the two settings
  // before it and of the engine initialisation are not passed on.
  return setAudioConfigEnabled(kAgc, false, kAgcDefaultMode);
}

// Asks the call thread to end and joins it, so it must be called from another thread. The handle
// is taken and zeroed under the lock: of several callers one joins, and the others return at once.
// stopping_ is set even when no thread was running.
void ECCallStateMachine::StopCallEventThread() {
  pthread_t thread = 0;
  {
    std::lock_guard<std::mutex> hold(threadLock_);
    stopping_ = true;
    thread = thread_;
    thread_ = 0;
    if (thread != 0) m_IsProcessing = kProcessStop;
  }
  if (thread == 0) return;
  // The thread can be asleep in two places. The condition variable ends the back-off after a
  // failed wait, and the wake-up below ends a normal wait; without both, the join could last until
  // the sleep ran out.
  stopChanged_.notify_all();
  WakeEventThread();
  pthread_join(thread, nullptr);
}

void* ECCallStateMachine::DoCallEventProcessTherad(void* self) {
  // Linux limits a thread name to 15 characters plus the terminator and rejects longer ones; this
  // name has 13.
  pthread_setname_np(pthread_self(), "CallEventProc");
  auto* machine = static_cast<ECCallStateMachine*>(self);
  while (machine->m_IsProcessing.load() != kProcessStop) machine->CallEventProcessTherad();
  machine->m_IsProcessing = kProcessOver;
  SERPHONE_LOG("DoCallEventProcessTherad m_IsProcessing=PROCESS_STATUS_OVER\n");
  return nullptr;
}

// Takes the whole list in one swap and handles it without queueLock_, so engine callbacks can go
// on adding replies in the meantime. It repeats until a swap brings nothing, which picks up the
// replies that arrived during the handling.
void ECCallStateMachine::HandleMemberReplies() {
  for (;;) {
    std::vector<MemberReply> replies;
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      replies.swap(memberReplies_);
    }
    if (replies.empty()) return;
    for (const MemberReply& reply : replies) {
      members_->OnReply(reply.channel, reply.status, reply.payload);
    }
  }
}

// One round of the call thread: expired timers, member replies, clean-up of members, picture
// sizes, queued messages, then sleep. Because timers come first, an expiry that is due moves its
// session before a message already waiting in the queue; the answer to a call that has just timed
// out therefore finds the session's state changed or the session gone.
void ECCallStateMachine::CallEventProcessTherad() {
  std::string callid;
  bool timersExist = false;
  while (timers_.GetTimerMessage(&callid, &timersExist) == 0) {
    // An expiry becomes an ordinary message with the call's id, so timeouts pass through the same
    // rule table as user and peer events.
    CallMsg expired(CallSessionTimer_Expired);
    expired.m_CallID = callid;
    ProcessSMEvent(expired);
    SERPHONE_LOG("CallEventProcessTherad GetTimerMessage not empty\n");
  }
  // Right before the clean-up, which would take a member whose reply waits here for unanswered:
  // handling a reply (making its renderer) or a timer may hold this thread for seconds, while
  // other replies come.
  HandleMemberReplies();
  members_->CleanUp();
  std::vector<FrameSizeChange> frameSizes;
  {
    // Swapped out so that the handling below runs without queueLock_: it calls the media engine
    // and the owner, and either may take long or cause new events to be queued.
    std::lock_guard<std::mutex> hold(queueLock_);
    frameSizes.swap(frameSizes_);
  }
  for (const FrameSizeChange& change : frameSizes) {
    CallEvt_ReturnVideoWidthHeight(change.channel, change.width, change.height);
  }
  CallMsg msg;
  while (GetQueueMessage(&msg) == 0) {
    ProcessSMEvent(msg);
    SERPHONE_LOG("CallEventProcessTherad not empty\n");
    msg = CallMsg();
  }
  SERPHONE_LOG("CallEventProcessTherad empty\n");
  WaitForWork();
}

// Sleeps on the call thread's wake-up until an event is queued or the next timer is due.
void ECCallStateMachine::WaitForWork() {
  // A stop may have been requested during the round. Checking here avoids starting another sleep,
  // and the loop in DoCallEventProcessTherad then ends.
  if (m_IsProcessing.load() == kProcessStop) return;
  CoreWaits& waits = owner_.waits();
  int result = 0;
  if (const std::optional<int64_t> next = timers_.nextExpiry()) {
    const int64_t now = owner_.clock().monotonicMilliseconds();
    if (*next < now) return;  // due already: a timer fires once the clock has passed it
    // The extra millisecond carries the clock past the expiry, since a timer is not due while the
    // two are equal. With the expiry at 1000 and now at 990 the wait is 11 ms and ends at 1001;
    // with both at 1000 it is 1 ms instead of a busy loop.
    result = waits.waitMilliseconds(WakeupPipe::kCall, *next - now + 1);
  } else {
    SERPHONE_LOG("CallEventProcessTherad,tool_select_timeout_call,begin\n");
    result = waits.wait(WakeupPipe::kCall, kIdleWaitSeconds);
    SERPHONE_LOG("CallEventProcessTherad,tool_select_timeout_call,out\n");
  }
  // Being woken and running into the timeout are treated alike: the next round looks at every
  // source of work anyway.
  if (result >= 0) return;
  // The wake-up cannot be waited on (not open yet or closed): back off, unless asked to stop.
  std::unique_lock<std::mutex> hold(threadLock_);
  // The predicate is checked under threadLock_, the lock under which stopping_ is set, so a stop
  // requested just before this wait is noticed at once. Without the pause, a wake-up that cannot
  // be waited on would make the thread spin.
  stopChanged_.wait_for(hold, kFailedWaitBackOff, [this] { return stopping_; });
}

// Returns 0 with the oldest message, or 1 when the queue is empty and `msg` is left untouched. The
// message is moved out, so the lock is held briefly.
int ECCallStateMachine::GetQueueMessage(CallMsg* msg) {
  std::lock_guard<std::mutex> hold(queueLock_);
  if (queue_.empty()) return 1;
  *msg = std::move(queue_.front());
  queue_.pop_front();
  return 0;
}

// The entry for messages from any thread. The message is in the queue before the wake-up is sent,
// so the woken thread finds it, and the lock is released first so that the thread does not wake up
// just to wait for it.
void ECCallStateMachine::QueueCallMsg(const CallMsg& msg) {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    queue_.push_back(msg);
  }
  WakeEventThread();
}

// Ends a call from this side, for instance when media packets stop arriving. The cause text lets
// the call thread drop the hang-up without a second release report if the call has ended before
// the message is handled.
void ECCallStateMachine::QueueOwnHangUp(const std::string& callid) {
  CallMsg hangUp(CallMsg_User_BYE, 0);
  hangUp.m_CallID = callid;
  hangUp.m_Cause = kOwnHangUpCause;
  QueueCallMsg(hangUp);
}

void ECCallStateMachine::WakeEventThread() { owner_.waits().wake(WakeupPipe::kCall); }

void ECCallStateMachine::PostCallMsg(const char* callid, int msgId) {
  CallMsg msg(static_cast<fsm::uint32_f>(msgId), 0);
  msg.m_CallID = text(callid);
  QueueCallMsg(msg);
}

// Parses a frame on the thread that delivers it and leaves the state change to the call thread. A
// frame that yields no message returns the parser's result, which can be 0, so a return of 0 does
// not prove that something was queued.
int ECCallStateMachine::TcpProtolBufEventReport(const unsigned char* frame, int length) {
  ECcallProtobufLayer layer;
  const int result = layer.OnReceivedCallEvent(frame, length);
  if (!layer.filled() || result != 0) {
    // Nothing a session could act on: an answer, an unknown event, an unreadable body or SDP.
    SERPHONE_LOG("TcpProtolBufEventReport,not queued,ret=%d\n", result);
    return result;
  }
  SERPHONE_LOG("TcpProtolBufEventReport,msgid=%d,[%s]\r\n",
               static_cast<int>(layer.m_CallMsg.GetID()),
               GetMsgName(layer.m_CallMsg.GetID()).c_str());
  QueueCallMsg(layer.m_CallMsg);
  return 0;
}

// --- Sessions

ECcallsession* ECCallStateMachine::FindSession(const std::string& callid) {
  // The lock covers the lookup and not the use of the returned pointer, which stays valid until
  // the session is deleted. Application-side functions such as sendDTMF therefore search the map
  // themselves and keep the lock while they work with the session.
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  auto found = sessions_.find(callid);
  return found == sessions_.end() ? nullptr : found->second.get();
}

void ECCallStateMachine::SetCurrentSession(ECcallsession* session) {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  currentSession_ = session;
}

ECcallsession* ECCallStateMachine::GetCurrentSession() {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  return currentSession_;
}

// Precondition: the map holds no session with this id. For a known id, emplace would keep the old
// entry and the new session would be destroyed, leaving `added` dangling; PrehandleMessage looks
// the id up first.
ECcallsession* ECCallStateMachine::AddNewSession(const CallMsg& msg) {
  auto session = std::make_unique<ECcallsession>(
      this, sessionSerial_++, m_ScriptManager.GetStateMachine(kMachineName), msg.m_CallID);
  SERPHONE_LOG("<%s> create session ok!!! ", msg.m_CallID.c_str());
  ECcallsession* added = session.get();
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  sessions_.emplace(msg.m_CallID, std::move(session));
  return added;
}

// Removes a session; an unknown id is ignored. The object is moved into a local declared outside
// the locked block, so its destructor runs after sessionsLock_ has been released.
void ECCallStateMachine::DeleteSession(const std::string& callid) {
  std::unique_ptr<ECcallsession> session;
  {
    std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
    auto found = sessions_.find(callid);
    if (found == sessions_.end()) return;
    if (currentSession_ == found->second.get()) currentSession_ = nullptr;
    // PosthandleMessage passes the session's own m_CallID as `callid`. Moving the session into the
    // local keeps that string alive for the rest of the function, and erasing by iterator avoids
    // reading the key again.
    session = std::move(found->second);
    sessions_.erase(found);
  }
}

bool ECCallStateMachine::PeerMatches(const CallMsg& msg, const ECcallsession& session) const {
  // Caller and called describe the direction of the call and not who sent the event. If 1001 calls
  // 1002, the ringing message from 1002 must still name 1001 as caller and 1002 as called.
  return msg.m_Caller == session.m_Caller && msg.m_Called == session.m_Called;
}

// Finds or creates the session a message belongs to. A user's or a peer's invite may create one,
// and other messages need one that exists. Null means that the message has no session to act on,
// or that it is a duplicate or comes from the wrong peer.
ECcallsession* ECCallStateMachine::PrehandleMessage(CallMsg& msg) {
  SERPHONE_LOG("<%-64s> <id=%u,-- %-32s  status<%d> Recv msg at PrehandleMessage()",
               msg.m_CallID.c_str(), static_cast<unsigned>(msg.GetID()),
               GetMsgName(msg.GetID()).c_str(), static_cast<int>(msg.GetStatus()));
  ECcallsession* session = FindSession(msg.m_CallID);
  if (msg.GetID() == CallMsg_User_Invite) {
    // A second makeCall with the id of a live call is dropped without a report, and the running
    // call stays as it was.
    if (session) {
      SERPHONE_LOG("<%s> makeCall with the id of a live call, ignored", msg.m_CallID.c_str());
      return nullptr;
    }
    session = AddNewSession(msg);
    session->m_Caller = selfAccount();
    session->m_disnumber = selfDisplayNumber();
    session->m_Called = msg.m_Called;
    session->m_CallType = static_cast<int>(msg.m_CallType);
    session->m_bCaller = true;
    session->SetRtpHasVideo(msg.m_CallType == kCallTypeVideo);
    // A call made here becomes the current one immediately. The branch for an incoming invite
    // below creates its session without touching the current call.
    SetCurrentSession(session);
    return session;
  }
  if (!session) {
    // Only an incoming invite may open a session from the peer's side, and it needs an id, because
    // sessions are stored and found by it.
    if (msg.GetID() != CallMsg_ProtoBuf_Invite || msg.m_CallID.empty()) return nullptr;
    session = AddNewSession(msg);
    session->m_Caller = msg.m_Caller;
    session->m_Called = msg.m_Called;
    std::lock_guard<std::mutex> hold(settingsLock_);
    // There is one slot for all calls: getUserData returns the data of the latest invite that
    // opened a session, whatever call it is later asked about.
    incomingUserData_ = msg.m_UserDataForInvite;
    return session;
  }
  // This covers peer events within a call too, such as the renewed invite that stVoipTalking
  // accepts: knowing a call id is not enough when the numbers differ.
  if (isPeerEvent(msg.GetID()) && !PeerMatches(msg, *session)) {
    SERPHONE_LOG("<%s> %s from another caller or callee, dropped", msg.m_CallID.c_str(),
                 GetMsgName(msg.GetID()).c_str());
    return nullptr;
  }
  return session;
}

void ECCallStateMachine::PosthandleMessage(ECcallsession* session) {
  // Sessions end here, after their event has been handled and not in the middle of it. Once the
  // state is stEnd, the pointer must not be used after this call.
  if (session->GetState() != stEnd) return;
  SERPHONE_LOG("<%s> ======Session will be deleted and close", session->m_CallID.c_str());
  DeleteSession(session->m_CallID);
}

bool ECCallStateMachine::OnUnexpectedEvent(CallMsg& msg) {
  SERPHONE_LOG("<%s>OnUnexpectedEvent,msgid=%u,msgname= %-64s", msg.m_CallID.c_str(),
               static_cast<unsigned>(msg.GetID()), GetMsgName(msg.GetID()).c_str());
  switch (msg.GetID()) {
    case CallMsg_ProtoBuf_Probe: {
      // A probe is answered although no session exists. The reply repeats the id and both numbers
      // of the question so that the asker can match it to its call.
      CallMsg reply(CallMsg_User_ProbeReply, 0);
      reply.m_CallID = msg.m_CallID;
      reply.m_Caller = msg.m_Caller;
      reply.m_Called = msg.m_Called;
      SendCallMsg(reply);
      break;
    }
    case CallMsg_User_BYE:
      // The application hung up a call that no longer exists; this side's own hang-up of a call
      // that ended meanwhile was reported when it ended.
      if (msg.m_Cause != kOwnHangUpCause) ReportReleased(msg.m_CallID);
      break;
    // An acceptance for a call that is already gone is dropped quietly, without the warning logged
    // for other messages.
    case CallMsg_User_200OK:
      break;
    default:
      SERPHONE_LOG("<%s>[Warnning] <-- %-64s  Recv unexpected msg, psession not found!!!",
                   msg.m_CallID.c_str(), GetMsgName(msg.GetID()).c_str());
      break;
  }
  return true;
}

size_t ECCallStateMachine::sessionCountForTest() {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  return sessions_.size();
}

int ECCallStateMachine::sessionStateForTest(const std::string& callid) {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  auto found = sessions_.find(callid);
  return found == sessions_.end() ? -1 : static_cast<int>(found->second->GetState());
}

// --- Services

uint64_t ECCallStateMachine::StartTimer(const std::string& callid, int32_t milliseconds) {
  // The wake-up makes the call thread work out its sleep again: it may be waiting for a later
  // timer, or up to a day when there was none, and would otherwise miss this expiry. StopTimer
  // needs no wake-up, since waking for a removed timer is harmless.
  const uint64_t id = timers_.StartTimer(callid, milliseconds);
  WakeEventThread();
  return id;
}

void ECCallStateMachine::StopTimer(uint64_t id) { timers_.StopTimer(id); }

uint16_t ECCallStateMachine::AllocLocalPort(int mode) {
  if (mode == kAudioPort || mode == kVideoPort) {
    // Audio and video each prefer a fixed port, which is given out while no session has it as its
    // local port. With a call holding it, the request falls through to the counter below.
    const int first = mode == kAudioPort ? kAudioFirstPort : kVideoFirstPort;
    bool used = false;
    {
      std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
      for (const auto& [callid, session] : sessions_) {
        const int port =
            mode == kAudioPort ? session->GetLocalAudioPort() : session->GetLocalVideoPort();
        used = used || port == first;
      }
    }
    if (!used) return static_cast<uint16_t>(first);
  } else if (mode != kAnyPort) {
    std::lock_guard<std::mutex> hold(counterLock_);
    return static_cast<uint16_t>(portCounter_);
  }
  std::lock_guard<std::mutex> hold(counterLock_);
  const auto step = [this] {
    // Steps by two because each number stands for a pair, the port itself and the one after it. A
    // number returned here is a proposal: whether the pair is free shows when it is bound.
    portCounter_ += 2;
    // The counter stays within the dynamic range above the two fixed ports.
    if (portCounter_ > kPortCounterLast) portCounter_ = kPortCounterStart;
  };
  step();
  const bool skipAudio = mode != kAudioPort;
  const bool skipVideo = mode != kVideoPort;
  if ((skipAudio && portCounter_ == kAudioFirstPort) ||
      (skipVideo && portCounter_ == kVideoFirstPort)) {
    step();
  }
  return static_cast<uint16_t>(portCounter_);
}

// Returns the port that `bind` accepted, with 0 from `bind` meaning success, or 0 when all
// attempts failed. There is one first attempt plus kPortBindRetries further ones.
uint16_t ECCallStateMachine::BindLocalPortPair(int mode,
                                               const std::function<int(uint16_t port)>& bind) {
  uint16_t port = AllocLocalPort(mode);
  for (int retries = 0;; ++retries) {
    if (bind(port) == 0) return port;
    if (retries == kPortBindRetries) return 0;
    // Retries ask for any port. If another process holds the fixed audio port, no session here
    // uses it, so asking for an audio port again would return the same number each time.
    port = AllocLocalPort(kAnyPort);
  }
}

std::string ECCallStateMachine::GenerateCallID() {
  int counter = 0;
  {
    std::lock_guard<std::mutex> hold(counterLock_);
    // Incremented under the lock, so that two threads making ids within the same second still get
    // different counters.
    counter = ++callCounter_;
  }
  const std::time_t seconds = static_cast<std::time_t>(owner_.clock().now());
  std::tm local{};
  // The reentrant form writes into a local, as ids may be made on several threads at once.
  localtime_r(&seconds, &local);
  std::string localIp;
  {
    std::lock_guard<std::mutex> hold(settingsLock_);
    localIp = localIp_;
  }
  // The id is "EC", the counter, hours, minutes, seconds, the engine's own part, then "@" and the
  // local address. Counter 1 at 12:03:45 with part 42 gives "EC1120345000042@" before the address.
  // The `*` in the format takes the padding width from kCallIdPartDigits. snprintf cuts an
  // overlong address off at the buffer's end.
  char id[160];
  // Zero-padded time fields: without them counter 1 at 12:03:45 and 11 at 02:03:45 would collide.
  // The engine's own digits keep apart the ids of engines on one address (a NAT, a phone and its
  // peer on one host), whose counters and clocks run alike.
  std::snprintf(id, sizeof id, "EC%d%02d%02d%02d%0*u@%s", counter, local.tm_hour, local.tm_min,
                local.tm_sec, kCallIdPartDigits, callIdPart_, localIp.c_str());
  SERPHONE_LOG("[call function]%s,<%-64s>\n", "GenerateCallID", id);
  return id;
}

uint32_t ECCallStateMachine::NextProtoClientNo() { return owner_.NewProtoClientNo(); }

void ECCallStateMachine::PutReqMessage(const ReqMessage& request) { owner_.PutReqMessage(request); }

// Builds a request from the message and hands it to the owner for sending. A message that cannot
// be turned into a request is logged and dropped, and the caller is not told; the client number
// drawn for it is used up all the same.
void ECCallStateMachine::SendCallMsg(const CallMsg& msg) {
  ECcallProtobufLayer layer;
  const int result = layer.SendCallMsg(NextProtoClientNo(), msg);
  if (result != 0 || !layer.requestBuilt()) {
    SERPHONE_LOG("<%s> --> %-30s  not sent, ret=%d", msg.m_CallID.c_str(),
                 GetMsgName(msg.GetID()).c_str(), result);
    return;
  }
  PutReqMessage(layer.m_ReqMessage);
  SERPHONE_LOG("<%s> --> %-30s  status<%d> Send msg ", msg.m_CallID.c_str(),
               GetMsgName(msg.GetID()).c_str(), static_cast<int>(msg.GetStatus()));
}

// Copies the first entry with this payload type, so the caller can use it without the lock. When
// nothing matches it returns false and leaves `codec` as it was.
bool ECCallStateMachine::FindAudioCodec(int payloadType, tessaromedia::CodecInst* codec) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  for (const tessaromedia::CodecInst& listed : audioCodecs_) {
    if (listed.pltype != payloadType) continue;
    *codec = listed;
    return true;
  }
  return false;
}

bool ECCallStateMachine::FindVideoCodec(int payloadType, tessaromedia::VideoCodec* codec) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  for (const tessaromedia::VideoCodec& listed : videoCodecs_) {
    if (listed.plType != payloadType) continue;
    *codec = listed;
    return true;
  }
  return false;
}

// Changes the stored entry itself, so later FindVideoCodec calls hand out the new rates. Channels
// already using a copy keep theirs, and an unknown payload type changes nothing.
void ECCallStateMachine::SetVideoCodecBitrates(int payloadType, uint32_t start, uint32_t maximum,
                                               uint32_t minimum) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  for (tessaromedia::VideoCodec& listed : videoCodecs_) {
    if (listed.plType != payloadType) continue;
    listed.startBitrate = start;
    listed.maxBitrate = maximum;
    listed.minBitrate = minimum;
    return;
  }
}

// Derives a bit rate in thousands from picture size and frame rate. For 352 x 288 at 15 pictures a
// second the product is 101376 * 15 * 2 = 3041280; times 0.07 that is 212889.6, divided by 1000 it
// is 212.9, and the cast cuts it to 212.
uint32_t ECCallStateMachine::SetVideoCodeStartBitrate(uint16_t width, uint16_t height,
                                                      uint8_t frameRate) {
  constexpr double kBitsPerPixelShare = 0.07;
  constexpr double kPerKilo = 1000;
  // The width is widened first, because two 16-bit factors would otherwise be multiplied as signed
  // int and could overflow for very large sizes.
  const uint32_t product = static_cast<uint32_t>(width) * height * frameRate * 2;
  const double tmp = product;
  const auto result = static_cast<uint32_t>(tmp * kBitsPerPixelShare / kPerKilo);
  SERPHONE_LOG("SetVideoCodeStartBitrate,ret=%u,tmp=%f", result, tmp);
  return result;
}

// Fills the three rates from the configured bit rate, or from size and frame rate when that is
// zero or negative, so those fields must be set beforehand. The minimum is half the start rate and
// the maximum one and a half times it: 212 gives 106 and 318, a configured 300 gives 150 and 450.
void ECCallStateMachine::ApplyVideoBitrates(tessaromedia::VideoCodec& codec) {
  const int rate = videoBitRate();
  if (rate <= 0) {
    codec.startBitrate = SetVideoCodeStartBitrate(codec.width, codec.height, codec.maxFramerate);
    codec.minBitrate = codec.startBitrate >> 1;
    codec.maxBitrate = (codec.startBitrate * 3) >> 1;
  } else {
    codec.startBitrate = static_cast<uint32_t>(rate);
    codec.minBitrate = static_cast<uint32_t>(rate / 2);
    codec.maxBitrate = static_cast<uint32_t>(rate * 3 / 2);
  }
}

std::optional<SelectedCamera> ECCallStateMachine::GetSelectedCamera() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  // selectCamera stores the application's index without checking it, so it is tested here, before
  // it is used on both lists. Without a valid camera the result is empty.
  if (cameras_.empty() || selectedCamera_ < 0 ||
      selectedCamera_ > static_cast<int>(cameras_.size()) - 1) {
    return std::nullopt;
  }
  const CameraInfo& camera = cameras_[static_cast<size_t>(selectedCamera_)];
  SelectedCamera selected;
  // The length is bounded by the array, so an id that fills it without a terminator is not read
  // past its end.
  selected.uniqueId = std::string(camera.id, strnlen(camera.id, sizeof camera.id));
  const std::vector<CameraCapability>& capabilities =
      capabilities_[static_cast<size_t>(selectedCamera_)];
  // A camera can be valid while its capability index is not, or while it lists none. hasCapability
  // then stays false and callers must not rely on `capability`.
  if (!capabilities.empty() && selectedCapability_ >= 0 &&
      selectedCapability_ <= static_cast<int>(capabilities.size()) - 1) {
    selected.hasCapability = true;
    selected.capability = capabilities[static_cast<size_t>(selectedCapability_)];
  }
  return selected;
}

int ECCallStateMachine::captureDeviceCount() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return static_cast<int>(cameras_.size());
}

CallCodecSettings ECCallStateMachine::codecSettings() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return codecs_;
}

SdpLocalSide ECCallStateMachine::sdpLocalSide() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  // The three values are copied under one lock, so a session description cannot mix an old address
  // with a new account.
  return SdpLocalSide{localIp_, selfAccount_, audioCodecs_};
}

std::string ECCallStateMachine::selfAccount() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return selfAccount_;
}

std::string ECCallStateMachine::selfDisplayNumber() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return displayNumber_;
}

std::string ECCallStateMachine::outgoingUserData() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return outgoingUserData_;
}

bool ECCallStateMachine::vadEnabled() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return codecs_.vad;
}

void* ECCallStateMachine::remoteView() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return remoteView_;
}

void* ECCallStateMachine::localView() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return localView_;
}

int ECCallStateMachine::captureRotation() {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return captureRotation_;
}

void ECCallStateMachine::LoadDeviceLists() {
  // The engine is questioned into local lists first, without settingsLock_, and the results are
  // moved in together at the end. Other threads thus see either the old lists or the new ones, and
  // are not held up by slow device queries.
  std::vector<tessaromedia::CodecInst> audio;
  const int audioCount = mediaLayer_.ECML_num_of_supported_codecs_audio();
  if (audioCount > 0) {
    audio.resize(static_cast<size_t>(audioCount));
    mediaLayer_.ECML_get_supported_codecs_audio(audio.data());
  }
  std::vector<tessaromedia::VideoCodec> video;
  const int videoCount = mediaLayer_.ECML_num_of_supported_codecs_video();
  if (videoCount > 0) {
    video.resize(static_cast<size_t>(videoCount), tessaromedia::VideoCodec{});
    mediaLayer_.ECML_get_supported_codecs_video(video.data());
    for (size_t j = 0; j < video.size(); ++j) {
      const tessaromedia::VideoCodec& c = video[j];
      SERPHONE_LOG(
          "m_videoCodecs,j=%d,plType=%d,codecType=%d,width=%d ,height=%d,maxfps=%d,"
          "startBitrate=%u,minBitrate=%u,maxBitrate=%u\n",
          static_cast<int>(j), c.plType, static_cast<int>(c.codecType), c.width, c.height,
          c.maxFramerate, c.startBitrate, c.minBitrate, c.maxBitrate);
    }
  }
  std::vector<CameraInfo> cameras;
  std::vector<std::vector<CameraCapability>> capabilities;
  const int cameraCount = mediaLayer_.ECML_num_of_capture_devices();
  for (int i = 0; i < cameraCount; ++i) {
    CameraInfo camera;
    camera.index = i;
    mediaLayer_.ECML_get_capture_device(i, camera.name, kCameraTextSize - 1, camera.id,
                                        kCameraTextSize - 1);
    const int idLength = static_cast<int>(strnlen(camera.id, sizeof camera.id));
    std::vector<CameraCapability> list;
    const int count = mediaLayer_.ECML_num_of_capabilities(camera.id, idLength);
    for (int k = 0; k < count; ++k) {
      tessaromedia::CaptureCapability capability;
      mediaLayer_.ECML_get_capture_capability(camera.id, idLength, k, capability);
      list.push_back({static_cast<int>(capability.width), static_cast<int>(capability.height),
                      static_cast<int>(capability.maxFPS)});
      SERPHONE_LOG("CameraInfo  index=%d,name=%s,CapabilityIndex=%d,width=%d,height=%d,maxfps=%d",
                   i, camera.name, k, list.back().width, list.back().height, list.back().maxfps);
    }
    camera.capabilityCount = static_cast<int>(list.size());
    cameras.push_back(camera);
    capabilities.push_back(std::move(list));
  }
  std::lock_guard<std::mutex> hold(settingsLock_);
  audioCodecs_ = std::move(audio);
  videoCodecs_ = std::move(video);
  cameras_ = std::move(cameras);
  capabilities_ = std::move(capabilities);
  // Each camera points at the first entry of its own list in capabilities_, so the two vectors
  // must be replaced together and the inner lists must not grow afterwards. The pointers are set
  // after the move, when both are in their final place; a camera without capabilities gets null.
  for (size_t i = 0; i < cameras_.size(); ++i) {
    cameras_[i].capability = capabilities_[i].empty() ? nullptr : capabilities_[i].data();
  }
  // The first camera and its first capability become the default. With no camera found, the
  // earlier selection stays and GetSelectedCamera rejects it.
  if (!cameras_.empty()) {
    selectedCamera_ = 0;
    if (!capabilities_[0].empty()) {
      selectedCapability_ = 0;
      selectedFrameRate_ = capabilities_[0][0].maxfps;
    }
  }
}

// --- Reports

void ECCallStateMachine::ReportIncomingCall(int mediaType, const std::string& callid,
                                            const std::string& caller) {
  // The owner receives pointers into the caller's strings. They are certain to last for the
  // duration of the call, so an owner that needs them later has to copy them.
  owner_.onIncomingCallReceived(mediaType, callid.c_str(), caller.c_str());
}
void ECCallStateMachine::ReportProceeding(const std::string& callid) {
  owner_.onCallProceeding(callid.c_str());
}
void ECCallStateMachine::ReportAlerting(const std::string& callid) {
  owner_.onCallAlerting(callid.c_str());
}
void ECCallStateMachine::ReportAnswered(const std::string& callid) {
  owner_.onCallAnswered(callid.c_str());
}
void ECCallStateMachine::ReportReleased(const std::string& callid) {
  owner_.onCallReleased(callid.c_str(), 0);
}
void ECCallStateMachine::ReportReleasedWithReason(const std::string& callid, int reason) {
  // A reason of 603 is reported as kCallReasonPeerBase + 603, while 0 and values above 999 go
  // through unchanged.
  if (reason >= 1 && reason <= kMaxPeerReason) reason += kCallReasonPeerBase;
  owner_.onCallReleased(callid.c_str(), reason);
}
void ECCallStateMachine::ReportSwitchMediaRequest(const std::string& callid, int mediaType) {
  owner_.onSwitchCallMediaTypeRequest(callid.c_str(), mediaType);
}
void ECCallStateMachine::ReportSwitchMediaResponse(const std::string& callid, int mediaType) {
  owner_.onSwitchCallMediaTypeResponse(callid.c_str(), mediaType);
}

// --- Media-engine notifications

std::string ECCallStateMachine::callidOfChannel(int channel, bool video) {
  // Finds the call that uses an audio or video channel, trying the current call first. The id is
  // returned as a copy because the session may be deleted as soon as the lock is released; an
  // empty string means that no call has the channel.
  const auto channelOf = [video](const ECcallsession& session) {
    return video ? session.m_channelidVideo.load() : session.m_channelidAudio.load();
  };
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  if (currentSession_ && channelOf(*currentSession_) == channel) return currentSession_->m_CallID;
  for (const auto& [callid, session] : sessions_) {
    if (channelOf(*session) == channel) return callid;
  }
  return std::string();
}

int ECCallStateMachine::CallEvt_DtmfReceived(int channel, char digit) {
  SERPHONE_LOG("CallEvt_DtmfReceived, channelid=%d,dtmf=%d\n", channel, digit);
  ECCallStateMachine* machine = g_machine.load();
  if (!machine) return 0;
  const std::string callid = machine->callidOfChannel(channel, /*video=*/false);
  // Reported straight from the thread that delivers the digit, without going through the queue.
  // The session lock is already released here, so the owner may call back into the machine.
  if (!callid.empty()) machine->owner_.onDtmfReceived(callid.c_str(), digit);
  return 0;
}

int ECCallStateMachine::CallEvt_MediaPacketTimeout(int channel) {
  SERPHONE_LOG("CallEvt_MediaPacketTimeout, channelid=%d\n", channel);
  ECCallStateMachine* machine = g_machine.load();
  if (!machine) return 0;
  const std::string callid = machine->callidOfChannel(channel, /*video=*/false);
  if (callid.empty()) return 0;
  // The hang-up is queued and not carried out here, so it follows the rules on the call thread: a
  // talking session goes to stContinueWaitBye200 as it would for a hang-up by the application.
  machine->QueueOwnHangUp(callid);
  return 0;
}

// Notes the new size and returns; the call thread sets the codec and reports the size later. The
// render id is used as the channel number from here on.
int32_t ECCallStateMachine::CallEvt_FrameSize(uint32_t width, uint32_t height, uint32_t renderId) {
  ECCallStateMachine* machine = g_machine.load();
  if (!machine) return 0;
  {
    std::lock_guard<std::mutex> hold(machine->queueLock_);
    machine->frameSizes_.push_back(
        {static_cast<int>(renderId), static_cast<int>(width), static_cast<int>(height)});
  }
  machine->WakeEventThread();
  return 0;
}

// Handles a new size of the received pictures, on the call thread. It reads the channel's receive
// codec, replaces size and bit rates and writes it back, so that payload type and frame rate are
// kept. Then it reports the size under the call's id, or under the conference and member when no
// call owns the channel.
int ECCallStateMachine::CallEvt_ReturnVideoWidthHeight(int channel, int width, int height) {
  SERPHONE_LOG("CallEvt_ReturnVideoWidthHeight,channelid=%d,width=%d,height=%d\n", channel, width,
               height);
  ECCallStateMachine* machine = g_machine.load();
  if (!machine) return 0;
  tessaromedia::VideoCodec codec{};
  machine->mediaLayer_.ECML_get_receive_codec_video(channel, codec);
  SERPHONE_LOG(
      "CallEvt_ReturnVideoWidthHeight,ECML_get_receive_codec_video,plType=%d,codecType=%dwidth=%d "
      ",height=%d,maxfps=%d,startBitrate=%u,minBitrate=%u,maxBitrate=%u\n",
      codec.plType, static_cast<int>(codec.codecType), codec.width, codec.height,
      codec.maxFramerate, codec.startBitrate, codec.minBitrate, codec.maxBitrate);
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  machine->ApplyVideoBitrates(codec);
  const int result = machine->mediaLayer_.ECML_set_receive_codec_video(channel, codec);
  SERPHONE_LOG(
      "CallEvt_ReturnVideoWidthHeight,ECML_set_receive_codec_video,ret=%d,channelid=%d,width=%d,"
      "height=%d\n",
      result, channel, width, height);
  const std::string callid = machine->callidOfChannel(channel, /*video=*/true);
  if (!callid.empty()) {
    machine->owner_.onRemoteVideoRatio(callid.c_str(), width, height, false, "");
    return 0;
  }
  std::string conferenceNo, member;
  // Member channels belong to no session, so they are looked up after the calls. A channel known
  // to neither, for example one closed since the size was queued, is not reported.
  if (machine->members_->memberOfChannel(channel, &conferenceNo, &member)) {
    machine->owner_.onRemoteVideoRatio(conferenceNo.c_str(), width, height, true, member.c_str());
  }
  return 0;
}

// Keeps the reply for HandleMemberReplies, because handling it can take seconds and must not hold
// up the thread that delivers it.
int ECCallStateMachine::CallEvt_VideoConference(int channel, int status, int payload) {
  ECCallStateMachine* machine = g_machine.load();
  if (!machine) return 0;
  {
    std::lock_guard<std::mutex> hold(machine->queueLock_);
    machine->memberReplies_.push_back({channel, status, payload});
  }
  machine->WakeEventThread();
  return 0;
}

// --- Call control

void ECCallStateMachine::queueControl(fsm::uint32_f id, fsm::uint32_f status, const char* callid) {
  // Shared by controls that need nothing beyond an id and a status. A null id becomes an empty
  // one.
  CallMsg msg(id, status);
  msg.m_CallID = text(callid);
  QueueCallMsg(msg);
}

void ECCallStateMachine::makeCall(const char* callid, int callType, const char* called) {
  // The id is the key of the new session, so a call without one is dropped here. That is only
  // logged: the application gets neither a result nor a report.
  if (!callid || !*callid) {
    SERPHONE_LOG("makeCall without a call id, ignored\n");
    return;
  }
  CallMsg msg(CallMsg_User_Invite, 0);
  msg.m_CallID = callid;
  msg.m_CallType = static_cast<uint32_t>(callType);
  msg.m_Called = text(called);
  QueueCallMsg(msg);
}

void ECCallStateMachine::alertingCall(const char* callid) {
  queueControl(CallMsg_User_180Ring, 0, callid);
}

void ECCallStateMachine::acceptCall(const char* callid, int callType) {
  CallMsg msg(CallMsg_User_200OK, 0);
  msg.m_CallID = text(callid);
  msg.m_CallType = static_cast<uint32_t>(callType);
  QueueCallMsg(msg);
}

void ECCallStateMachine::releaseCall(const char* callid, int reason) {
  // Keeps the last three digits of a larger reason and turns negative ones into 0: 1603 becomes
  // 603, 1000 becomes 0. The value travels in the message's status, which is unsigned.
  if (reason >= kReasonModulo) reason %= kReasonModulo;
  if (reason < 0) reason = 0;
  queueControl(CallMsg_User_BYE, static_cast<fsm::uint32_f>(reason), callid);
}

void ECCallStateMachine::rejectCall(const char* callid) {
  queueControl(CallMsg_User_Refuse, 0, callid);
}

void ECCallStateMachine::cancelCall(const char* callid) {
  PostCallMsg(callid, CallMsg_User_Cancel);
}

// Refuses at once, with the same error, a call that is unknown and one that has no video. The
// check reflects this moment: the message is handled later on the call thread, and if the call has
// ended by then it finds no session.
int ECCallStateMachine::switchMedia(fsm::uint32_f id, const char* callid, int mediaType) {
  {
    std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
    auto found = sessions_.find(text(callid));
    if (found == sessions_.end() || !found->second->HaveVideo()) return kErrCallNoVideo;
  }
  CallMsg msg(id, 0);
  msg.m_CallID = text(callid);
  msg.m_CallType = static_cast<uint32_t>(mediaType);
  QueueCallMsg(msg);
  return 0;
}

int ECCallStateMachine::requestSwitchCallMediaType(const char* callid, int mediaType) {
  return switchMedia(CallMsg_User_SwitchMediaRequest, callid, mediaType);
}

int ECCallStateMachine::responseSwitchCallMediaType(const char* callid, int mediaType) {
  return switchMedia(CallMsg_User_SwitchMediaResponse, callid, mediaType);
}

// --- Member video

int ECCallStateMachine::setVideoConferenceAddr(const char* address) {
  return members_->setVideoConferenceAddr(address);
}
int ECCallStateMachine::setVideoConferenceLocalNamePrefix(const char* prefix) {
  return members_->setVideoConferenceLocalNamePrefix(prefix);
}
int ECCallStateMachine::requestMemberVideo(const char* conferenceNo, const char* password,
                                           const char* member, void* window, int port) {
  return members_->requestMemberVideo(conferenceNo, password, member, window, port);
}
int ECCallStateMachine::stopMemberVideo(const char* conferenceNo, const char* password,
                                        const char* member) {
  return members_->stopMemberVideo(conferenceNo, password, member);
}
int ECCallStateMachine::resetVideoConfWindow(const char* member, void* window) {
  return members_->resetVideoConfWindow(member, window);
}
int ECCallStateMachine::releaseVideoConference() { return members_->releaseVideoConference(); }

// --- Identity and network

void ECCallStateMachine::setLocalIP(const std::string& address) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  localIp_ = address;
}
void ECCallStateMachine::setLocalIP(const char* address) { setLocalIP(std::string(text(address))); }
void ECCallStateMachine::setSelfAccount(const std::string& account) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  selfAccount_ = account;
}
void ECCallStateMachine::setSelfAccount(const char* account) {
  setSelfAccount(std::string(text(account)));
}
void ECCallStateMachine::setSelfDisplayNumber(const std::string& number) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  displayNumber_ = number;
}
void ECCallStateMachine::setSelfDisplayNumber(const char* number) {
  setSelfDisplayNumber(std::string(text(number)));
}

void ECCallStateMachine::setNetworkType(int networkType) {
  const bool wifi = networkType == kNetworkWifi || networkType == kNetworkLan;
  // The exchange stores the new kind and returns the old one in a single step. A change between
  // Wi-Fi and LAN counts as no change, so the live channels are told when the answer really
  // differs.
  if (wifi_.exchange(wifi) == wifi) return;
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  for (const auto& [callid, session] : sessions_) {
    // Live calls are told here, audio and video channel together. The lock keeps a session from
    // being deleted while its channels are passed on.
    mediaLayer_.ECML_set_network_type(session->m_channelidAudio, session->m_channelidVideo, wifi);
  }
}

// --- User data

int ECCallStateMachine::setUserData(int type, const char* data) {
  SERPHONE_LOG("setUserData ,(type=%d ,data[%s]) \n", type, data ? data : "NULL");
  // Data of type 2 is stored in outgoingUserData_ and replaces what was there. Types 0 and 1 are
  // accepted without storing anything, and other types are refused.
  if (type == kUserDataInvite) {
    if (!data) return kErrCallInvalidArgument;
    std::lock_guard<std::mutex> hold(settingsLock_);
    outgoingUserData_ = data;
    return 0;
  }
  return type == 0 || type == 1 ? 0 : kErrCallUserDataType;
}

int ECCallStateMachine::getUserData(int type, char* buffer, int length) {
  // At least one byte is required, because the last byte of the buffer is written as the
  // terminator.
  if (!buffer || length < 1) return kErrCallInvalidArgument;
  // Clearing the buffer terminates data shorter than it, and makes the result for types 0 and 1 an
  // empty string.
  std::memset(buffer, 0, static_cast<size_t>(length));
  if (type == kUserDataInvite) {
    std::lock_guard<std::mutex> hold(settingsLock_);
    rewriteConferenceType(incomingUserData_);
    // Copies at most `length` bytes and then overwrites the last one. With a buffer of 8 and 20
    // bytes of data the application gets the first 7 characters and a terminator.
    std::memcpy(buffer, incomingUserData_.data(),
                std::min(incomingUserData_.size(), static_cast<size_t>(length)));
    buffer[length - 1] = '\0';
  } else if (type != 0 && type != 1) {
    return kErrCallUserDataType;
  }
  SERPHONE_LOG("getUserData ,(type=%d ,buffer[%s]) \n", type, buffer);
  return 0;
}

const char* ECCallStateMachine::getCurrentCall() {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  if (!currentSession_) return nullptr;
  // The id is copied into a member so that the returned pointer outlives the session. It is good
  // until the next getCurrentCall, which may overwrite the copy; the application must not free it.
  // Null means that there is no current call.
  currentCallCopy_ = currentSession_->m_CallID;
  return currentCallCopy_.c_str();
}

// --- Device and media settings

int ECCallStateMachine::setMediaTrace(bool on, const char* path, CallMediaTraceCallback callback) {
  return on ? mediaLayer_.ECML_set_trace(path, callback) : mediaLayer_.ECML_unset_trace();
}

// Stores the views without touching a running call; resetVideoView is the one that moves live
// pictures. Only the pointers are kept, and null clears a view.
int ECCallStateMachine::setVideoView(void* remote, void* local) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  remoteView_ = remote;
  localView_ = local;
  return 0;
}

int ECCallStateMachine::resetVideoView(const char* callid, void* remote, void* local) {
  if (!callid || !*callid) return kErrCallInvalidArgument;
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  auto found = sessions_.find(callid);
  if (found == sessions_.end() || !found->second->HaveVideo()) return kErrCallNoVideo;
  ECcallsession& session = *found->second;
  // A null view leaves its side as it is, so remote and local can be changed separately.
  if (remote) {
    {
      // settingsLock_ is taken while sessionsLock_ is held, as selectCamera does too. Code that
      // needs both must keep this order, since the reverse could deadlock with these functions. It
      // is released again before the engine is called.
      std::lock_guard<std::mutex> settings(settingsLock_);
      remoteView_ = remote;
    }
    // The old renderer is stopped before the new window is added, and CallEvt_FrameSize is
    // registered again so that size changes in the new window are still reported.
    mediaLayer_.ECML_stop_render(session.m_channelidVideo, kNoDevice);
    mediaLayer_.ECML_add_render(session.m_channelidVideo, remote, CallEvt_FrameSize);
  }
  if (local) {
    {
      std::lock_guard<std::mutex> settings(settingsLock_);
      localView_ = local;
    }
    mediaLayer_.ECML_stop_render(kNoDevice, session.m_CaptureDeviceId);
    mediaLayer_.ECML_set_local_video_window(session.m_CaptureDeviceId, local);
  }
  return 0;
}

// Hands out a pointer into the machine's own list: the caller must not free it, and it ends when
// the device lists are loaded again. With no cameras the result is 0 and `*cameras` is not
// written.
int ECCallStateMachine::getCameraInfo(CameraInfo** cameras) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  if (cameras && !cameras_.empty()) *cameras = cameras_.data();
  return static_cast<int>(cameras_.size());
}

// Takes one of three paths. Without a capturing current call it stores the selection for later;
// with the same camera and capability and no `force` it changes just the rotation; otherwise it
// restarts capture on the chosen camera and fits the send codec to it.
int ECCallStateMachine::selectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate,
                                     bool force) {
  SERPHONE_LOG(
      "selectCamera,cameraIndex= %d ,capabilityIndex=%d,framerate:%d,rotate=%d ,force=%d\n",
      cameraIndex, capabilityIndex, fps, rotate, force ? 1 : 0);
  // `rotate` is an index and not an angle: 1 to 4 mean 0, 90, 180 and 270 degrees, and 0 means -1,
  // which takes the orientation from the device further down. An index outside the table counts as
  // 0 degrees.
  static constexpr int kRotations[] = {-1, 0, 90, 180, 270};
  const int rotation =
      rotate >= 0 && rotate < static_cast<int>(std::size(kRotations)) ? kRotations[rotate] : 0;
  const auto storeSelection = [&] {
    std::lock_guard<std::mutex> hold(settingsLock_);
    selectedCamera_ = cameraIndex;
    selectedCapability_ = capabilityIndex;
    selectedFrameRate_ = fps;
    force_ = force;
  };
  bool sameSelection = false;
  {
    std::lock_guard<std::mutex> hold(settingsLock_);
    captureRotation_ = rotation;
    // Compared before anything is stored, since storeSelection overwrites the values it is
    // compared with.
    sameSelection = cameraIndex == selectedCamera_ && capabilityIndex == selectedCapability_;
  }
  // Held to the end, so the call cannot be deleted by the call thread while its capture device is
  // being exchanged. Events that need the session lock wait meanwhile.
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  ECcallsession* session = currentSession_;
  if (!session || session->m_CaptureDeviceId == kNoDevice) {
    storeSelection();
    return 0;
  }
  if (!force && sameSelection) {
    mediaLayer_.ECML_set_rotate_captured_frames(session->m_CaptureDeviceId, rotation);
    return 0;
  }
  char name[kCameraTextSize] = {};
  char uniqueId[kCameraTextSize] = {};
  // If the engine does not know the camera, the function leaves before stopping the running
  // capture, so the old camera goes on and the old selection stays.
  if (mediaLayer_.ECML_get_capture_device(cameraIndex, name, kCameraTextSize, uniqueId,
                                          kCameraTextSize) < 0) {
    SERPHONE_LOG("selectCamera,Can not find video device \n");
    return 0;
  }
  uniqueId[kCameraTextSize - 1] = '\0';
  name[kCameraTextSize - 1] = '\0';
  if (session->m_CaptureDeviceId >= 0) {
    // The old device is stopped before a new one is allocated. The session then gets the new
    // device number, which the later steps and resetVideoView work with.
    mediaLayer_.ECML_stop_capture(session->m_CaptureDeviceId);
    storeSelection();
    int device = kNoDevice;
    mediaLayer_.ECML_allocate_capture_device(uniqueId, kCameraTextSize, device);
    session->m_CaptureDeviceId = device;
    {
      std::lock_guard<std::mutex> settings(settingsLock_);
      if (cameraIndex >= 0 && cameraIndex < static_cast<int>(cameras_.size())) {
        std::memcpy(cameras_[static_cast<size_t>(cameraIndex)].id, uniqueId, kCameraTextSize);
      }
    }
    if (mediaLayer_.ECML_connect_capture_device(device, session->m_channelidVideo) < 0) {
      SERPHONE_LOG("selectCamera,ECML_connect_capture_device,Open Camera:%s Failed!  \n", name);
    }
  }
  const int device = session->m_CaptureDeviceId;
  int orientation = rotation;
  // `orientation` starts out as the requested rotation and may be overwritten by the device's own.
  // It is used only when the request was -1; a fixed angle wins over it.
  mediaLayer_.ECML_getOrientation(uniqueId, orientation);
  mediaLayer_.ECML_set_rotate_captured_frames(device, rotation == -1 ? orientation : rotation);
  // Reads back the selection stored above, which also checks both indexes against the lists. If
  // the capability index does not fit, the capture start and the codec change are both skipped.
  const std::optional<SelectedCamera> camera = GetSelectedCamera();
  const bool hasCapability = camera && camera->hasCapability;
  const CameraCapability capability = hasCapability ? camera->capability : CameraCapability{};
  SERPHONE_LOG(
      "selectCamera,GetCurrentCameraCapability,cameraIndex= %d ,capabilityIndex=%d,width=%d "
      ",height=%d,maxfps=%d,rotate=%d\n",
      cameraIndex, capabilityIndex, capability.width, capability.height, capability.maxfps,
      rotation);
  if (hasCapability) {
    tessaromedia::CaptureCapability start;
    start.width = static_cast<uint32_t>(capability.width);
    start.height = static_cast<uint32_t>(capability.height);
    start.maxFPS = static_cast<uint32_t>(capability.maxfps);
    mediaLayer_.ECML_start_capture(device, start);
  }
  if (void* view = localView()) mediaLayer_.ECML_set_local_video_window(device, view);
  tessaromedia::VideoCodec codec{};
  // The current send codec is read first, so that payload type and codec type survive; size, frame
  // rate and the derived bit rates are then replaced to match what the camera delivers.
  mediaLayer_.ECML_get_send_codec_video(session->m_channelidVideo, codec);
  SERPHONE_LOG(
      "selectCamera,get_send_codec_video,plType=%d,codecType=%dwidth=%d ,,height=%d,maxfps=%d,"
      "startBitrate=%u,minBitrate=%u,maxBitrate=%u\n",
      codec.plType, static_cast<int>(codec.codecType), codec.width, codec.height,
      codec.maxFramerate, codec.startBitrate, codec.minBitrate, codec.maxBitrate);
  if (hasCapability) {
    codec.width = static_cast<uint16_t>(capability.width);
    codec.height = static_cast<uint16_t>(capability.height);
    codec.maxFramerate = static_cast<uint8_t>(capability.maxfps);
    ApplyVideoBitrates(codec);
    mediaLayer_.ECML_set_send_codec_video(session->m_channelidVideo, codec);
  }
  return 0;
}

int ECCallStateMachine::sendDTMF(const char* callid, char digit) {
  // The lock is held across the engine call, so the session and its channel cannot be deleted
  // between lookup and use.
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  auto found = sessions_.find(text(callid));
  if (found == sessions_.end()) return kErrCallInvalidArgument;
  return mediaLayer_.ECML_send_dtmf(found->second->m_channelidAudio, digit);
}

int ECCallStateMachine::setLoudSpeakerStatus(bool on) {
  return mediaLayer_.ECML_set_loudspeaker_status(on);
}

bool ECCallStateMachine::getLoudSpeakerStatus() {
  // The initial value is the answer if the engine does not write one.
  bool enabled = false;
  mediaLayer_.ECML_get_loudpeaker_status(enabled);
  return enabled;
}

int ECCallStateMachine::setMuteStatus(bool on) { return mediaLayer_.ECML_set_mute_status(on); }

bool ECCallStateMachine::getMuteStatus() {
  bool muted = false;
  mediaLayer_.ECML_get_mute_status(muted);
  return muted;
}

// Stores the switch and mode of one audio function and passes both to the engine. A mode of 0
// keeps the stored mode: after start-up, type 1 with `enabled` false and mode 0 is applied as off
// with mode 4. An unknown type returns -1 and changes nothing.
int ECCallStateMachine::setAudioConfigEnabled(int type, bool enabled, int mode) {
  SERPHONE_LOG("setAudioConfigEnabled type=%d enabled=%d mode=%d\n", type, enabled ? 1 : 0, mode);
  bool* storedEnabled = nullptr;
  int* storedMode = nullptr;
  switch (type) {
    case kAgc:
      storedEnabled = &agcEnabled_;
      storedMode = &agcMode_;
      break;
    case kEc:
      storedEnabled = &ecEnabled_;
      storedMode = &ecMode_;
      break;
    case kNs:
      storedEnabled = &nsEnabled_;
      storedMode = &nsMode_;
      break;
    default:
      return -1;
  }
  bool applyEnabled = false;
  int applyMode = 0;
  {
    std::lock_guard<std::mutex> hold(settingsLock_);
    *storedEnabled = enabled;
    if (mode != 0) *storedMode = mode;
    // Copied while the lock is held, so the engine call below can run without it and still gets a
    // switch and a mode that belong together.
    applyEnabled = *storedEnabled;
    applyMode = *storedMode;
  }
  int result = 0;
  const char* name = "";
  if (type == kAgc) {
    result = mediaLayer_.ECML_set_AgcStatus(applyEnabled, applyMode);
    name = "ECML_set_AgcStatus";
  } else if (type == kEc) {
    result = mediaLayer_.ECML_set_EcStatus(applyEnabled, applyMode);
    name = "ECML_set_EcStatus";
  } else {
    result = mediaLayer_.ECML_set_NsStatus(applyEnabled, applyMode);
    name = "ECML_set_NsStatus";
  }
  SERPHONE_LOG("setAudioConfigEnabled %s ret=%d enabled=%d mode=%d\n", name, result,
               applyEnabled ? 1 : 0, applyMode);
  return result;
}

// Answers from the stored settings without asking the engine, so it also shows a setting that the
// engine refused. Either pointer may be null when that value is not wanted.
int ECCallStateMachine::getAudioConfigEnabled(int type, bool* enabled, int* mode) {
  if (type != kAgc && type != kEc && type != kNs) return -1;
  std::lock_guard<std::mutex> hold(settingsLock_);
  const bool on = type == kAgc ? agcEnabled_ : type == kEc ? ecEnabled_ : nsEnabled_;
  const int value = type == kAgc ? agcMode_ : type == kEc ? ecMode_ : nsMode_;
  if (enabled) *enabled = on;
  if (mode) *mode = value;
  SERPHONE_LOG("getAudioConfigEnabled, type=%d enabled=%d mode=%d\n", type, on ? 1 : 0, value);
  return 0;
}

int ECCallStateMachine::setCodecEnabled(int codec, bool enabled) {
  const CodecSwitchRow* row = codecSwitch(codec);
  SERPHONE_LOG("setCodecEnabled, mime=%s enabled=%s\r\n", row ? row->name : "none",
               enabled ? "yes" : "no");
  // An unknown number is logged as "none" and still returns 0, so the result does not tell the
  // application whether the codec exists.
  if (!row) return 0;
  std::lock_guard<std::mutex> hold(settingsLock_);
  codecs_.*(row->flag) = enabled;
  return 0;
}

bool ECCallStateMachine::getCodecEnabled(int codec) {
  const CodecSwitchRow* row = codecSwitch(codec);
  bool enabled = false;
  if (row) {
    std::lock_guard<std::mutex> hold(settingsLock_);
    enabled = codecs_.*(row->flag);
  }
  SERPHONE_LOG("setCodecEnabled, mime=%s ret=%s\r\n", row ? row->name : "none",
               enabled ? "yes" : "no");
  return enabled;
}

void ECCallStateMachine::setCodecNack(bool audio, bool video) {
  // Both flags are stored together and the engine is not called here; codecSettings passes them on
  // as part of its copy.
  std::lock_guard<std::mutex> hold(settingsLock_);
  codecs_.audioNack = audio;
  codecs_.videoNack = video;
  SERPHONE_LOG("setCodecNack, m_bAUDIO_RTCP_NACK=%d, m_bVIDEO_RTCP_NACK=%d\r\n", audio ? 1 : 0,
               video ? 1 : 0);
}

void ECCallStateMachine::getCodecNack(bool* audio, bool* video) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  if (audio) *audio = codecs_.audioNack;
  if (video) *video = codecs_.videoNack;
  SERPHONE_LOG("setCodecNack, m_bAUDIO_RTCP_NACK=%d, m_bVIDEO_RTCP_NACK=%d\r\n",
               codecs_.audioNack ? 1 : 0, codecs_.videoNack ? 1 : 0);
}

int ECCallStateMachine::getCallStatistics(const char* callid, bool video,
                                          serphone::CallStatisticsInfo* statistics) {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  auto found = sessions_.find(text(callid));
  // An unknown call and a null `statistics` give the same error. The null check has to come before
  // the pointer is dereferenced for the engine call below.
  if (found == sessions_.end() || !statistics) return kErrCallInvalidArgument;
  const ECcallsession& session = *found->second;
  return mediaLayer_.ECML_get_media_statistics(
      video ? session.m_channelidVideo.load() : session.m_channelidAudio.load(), video,
      *statistics);
}

// Zero or a negative value returns to rates derived from picture size and frame rate. A running
// call keeps its rates until ApplyVideoBitrates is next used, for instance when the camera or the
// size of the received pictures changes.
void ECCallStateMachine::setVideoBitRates(int bitrate) { videoBitRate_ = bitrate; }

int ECCallStateMachine::getNetworkStatistic(const char* callid, long long* duration,
                                            long long* txBytesSim, long long* rxBytesSim,
                                            long long* txBytesWifi, long long* rxBytesWifi) {
  std::lock_guard<std::recursive_mutex> hold(sessionsLock_);
  auto found = sessions_.find(text(callid));
  if (found == sessions_.end()) return kErrCallInvalidArgument;
  // One request covers both channels of the call, and the results are written through the caller's
  // pointers while the session lock is held.
  return mediaLayer_.ECML_get_network_statistic(found->second->m_channelidAudio,
                                                found->second->m_channelidVideo, duration,
                                                txBytesSim, rxBytesSim, txBytesWifi, rxBytesWifi);
}

void ECCallStateMachine::setVadEnabled(bool on) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  codecs_.vad = on;
}

void ECCallStateMachine::reservedFloatPair(float, float) {}
