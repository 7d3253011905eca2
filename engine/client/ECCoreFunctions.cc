/*
 * Keeps one atomic pointer to the core function table in force, which starts at a constant table
 * of the real core's functions. ECCore() reads the pointer on each call and ECInstallCoreFunctions
 * replaces it, so a new table takes effect from the next ECCore() call without any change in the
 * callers.
 */
#include "engine/client/ECCoreFunctions.h"

#include <atomic>

#include "servicecore/source/serphone_core_interface.h"

namespace {

// Entries are matched to the members of ECCoreFunctions by position alone, so the order here must
// be the order there. The compiler catches a slip only where signatures differ: deleteGroup and
// quitGroup share one, and swapping them would still build.
const ECCoreFunctions kRealCore = {
    ::initialize,
    ::unInitialize,
    ::getVersion,
    ::isVoipEnabled,
    ::setEncryptEnabled,
    ::setServerAddressFile,
    ::setServiceIp,
    ::setNetworkType,
    ::enterBackground,
    ::setPrivateCloud,
    ::setLogInfo,
    ::encrypt,
    ::login,
    ::logout,
    ::reportDeviceDetail,
    ::reportDeviceToken,
    ::setPersonInfo,
    ::getPersonInfo,
    ::getUserState,
    ::queryOfflineCall,
    ::createGroup,
    ::deleteGroup,
    ::quitGroup,
    ::joinGroup,
    ::ackJoinGroupRequest,
    ::inviteJoinGroup,
    ::getGroupDetail,
    ::queryOwnGroups,
    ::forbidMemberSpeak,
    ::modifyGroup,
    ::ackInviteJoinGroupRequest,
    ::searchPublicGroups,
    ::queryGroupMembers,
    ::deleteGroupMember,
    ::queryMemberCard,
    ::modifyMemberCard,
    ::setGroupMessageOption,
    ::createMultimediaMeeting,
    ::deleteMemberMultimediaMeeting,
    ::dismissMultimediaMeeting,
    ::queryMultimediaMeetings,
    ::queryMeetingMembers,
    ::inviteJoinMultimediaMeeting,
    ::createInterphoneMeeting,
    ::controlInterphoneMic,
    ::publishVideo,
    ::unpublishVideo,
    ::makeCall,
    ::releaseCall,
    ::enableLoudsSpeaker,
    ::setUserData,
    ::setVideoConferenceAddr,
    ::setVideoConferenceLocalNamePrefix,
    ::releaseVideoConference,
    ::sendTextMessage,
    ::sendTextMessageWithId,
    ::sendMcmMessage,
    ::syncMessage,
    ::deleteReadMessage,
    ::sendMediaMessage,
    ::downloadMediaMessage,
    ::acceptCall,
    ::alertingCall,
    ::setVideoView,
    ::getCameraInfo,
    ::selectCamera,
    ::getCurrentCall,
    ::getLoudsSpeakerStatus,
    ::setMute,
    ::getMuteStatus,
    ::setAudioConfigEnabled,
    ::getAudioConfigEnabled,
    ::setCodecEnabled,
    ::getCodecEnabled,
    ::setCodecNack,
    ::getCallStatistics,
    ::setVideoBitRates,
    ::requestSwitchCallMediaType,
    ::responseSwitchCallMediaType,
    ::getNetworkStatistic,
    ::setCallOptionFlag,
    ::getUserData,
    ::sendDTMF,
    ::makeCallback,
    ::requestMemberVideo,
    ::stopMemberVideo,
};

std::atomic<const ECCoreFunctions*> g_inForce{&kRealCore};

}  // namespace

// The acquire load pairs with the release store in ECInstallCoreFunctions, so a thread that sees a
// new table also sees the entries written before it was installed.
const ECCoreFunctions& ECCore() { return *g_inForce.load(std::memory_order_acquire); }

const ECCoreFunctions& ECRealCore() { return kRealCore; }

// Only the pointer is stored, so the entries must be filled in before this call.
void ECInstallCoreFunctions(const ECCoreFunctions* table) {
  g_inForce.store(table ? table : &kRealCore, std::memory_order_release);
}
