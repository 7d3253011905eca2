/*
 * Names the integers that pass from a failing operation through the engine's last-error store to
 * the caller. The constants are plain ints, not an enum, so the compiler does not keep them apart
 * from other numbers. Values are written out and leave gaps, so a code cannot be worked out from
 * its neighbours. A stored code does not prove that the call failed: some operations return 0 and
 * store a code as a warning.
 */
#pragma once

// The voice engine's error codes, as the last-error store keeps them and VoEBase::LastError
// reports them. Every interface operation that fails stores one of these and returns -1.
namespace tessaromedia {

// Argument and state refusals.
constexpr int kVeChannelNotValid = 8002;
// Given by the external recording and playout operations both before and after Init.
constexpr int kVeFuncNotSupported = 8003;
constexpr int kVeInvalidListNr = 8004;
constexpr int kVeInvalidArgument = 8005;
constexpr int kVeInvalidPortNumber = 8006;
constexpr int kVeInvalidPlFrequency = 8008;
constexpr int kVeInvalidPlType = 8009;
constexpr int kVeAlreadyListening = 8012;
constexpr int kVeChannelNotCreated = 8013;
constexpr int kVeAlreadySending = 8018;
constexpr int kVeInvalidIpAddress = 8019;
// A refusal for a second local file on a channel, but a mere warning with result 0 for a second
// file as microphone.
constexpr int kVeAlreadyPlaying = 8020;
// Stands out of numeric order, so look for a number in the whole list before adding a new one.
constexpr int kVeFuncNoStereo = 8040;
// Takes precedence over a bad channel where the Init check runs first.
constexpr int kVeNotInitialized = 8026;
constexpr int kVeNotSending = 8027;
constexpr int kVeExternalTransportEnabled = 8029;
constexpr int kVeStopRecordingFailed = 8030;
constexpr int kVeInvalidPacket = 8032;
constexpr int kVeReceivePacketTimeout = 8035;  // VE_RECEIVE_PACKET_TIMEOUT
constexpr int kVeStillPlayingPrevDtmf = 8036;
constexpr int kVeSending = 8038;
constexpr int kVePacketReceiptRestarted = 8082;  // VE_PACKET_RECEIPT_RESTARTED
constexpr int kVeCannotSetSendCodec = 8084;
constexpr int kVeIgnoredFunction = 8061;
constexpr int kVeRtcpError = 8087;
// Serves two ways: with -1 when a channel refuses a second processor, and with 0 when there was
// nothing to stop or deregister.
constexpr int kVeInvalidOperation = 8088;
constexpr int kVeCpuInfoError = 8089;
constexpr int kVeSoundcardError = 8090;
constexpr int kVeSendError = 8092;
constexpr int kVeApmError = 8097;
constexpr int kVeRuntimePlayWarning = 8098;  // VE_RUNTIME_PLAY_WARNING
constexpr int kVeRuntimeRecWarning = 8099;   // VE_RUNTIME_REC_WARNING
constexpr int kVeNotPlaying = 8100;
constexpr int kVeSocketsNotInitialized = 8101;
constexpr int kVeSocketInfoError = 8102;
constexpr int kVeInvalidMulticastAddress = 8103;
constexpr int kVeDestinationNotInited = 8104;
constexpr int kVeReceiveSocketsConflict = 8105;
constexpr int kVeSendSocketsConflict = 8106;
constexpr int kVeTypingNoiseWarning = 8107;  // VE_TYPING_NOISE_WARNING
constexpr int kVeSaturationWarning = 8108;   // VE_SATURATION_WARNING
constexpr int kVeCannotGetSendCodec = 8110;
constexpr int kVeCannotGetRecCodec = 8111;
constexpr int kVeAlreadyInitialized = 8112;

// Device, network and module failures.
constexpr int kVeMicVolumeError = 9002;
constexpr int kVeCannotAccessMicVol = 9004;
constexpr int kVeCannotAccessSpeakerVol = 9005;
constexpr int kVeGetMicVolumeError = 9006;
constexpr int kVeCannotRetrieveDeviceName = 9013;
constexpr int kVeSrtpError = 9014;
constexpr int kVeGqosError = 9017;
constexpr int kVeSendDtmfFailed = 9024;
constexpr int kVeCannotRetrieveCName = 9025;
constexpr int kVeDecryptionFailed = 9026;
constexpr int kVeEncryptionFailed = 9027;
constexpr int kVeCannotRetrieveRtpStat = 9028;
constexpr int kVeTosError = 9029;
constexpr int kVeBindingSocketToLocalAddressFailed = 9030;
constexpr int kVeTosInvalid = 9031;
constexpr int kVeTosSetFailed = 9032;
constexpr int kVeCannotRetrievePlayoutTimestamp = 9033;
constexpr int kVeThreadError = 10001;
constexpr int kVeSocketError = 10003;
constexpr int kVeUndefinedScError = 10009;
constexpr int kVeUnderlyingModuleError = 10010;
constexpr int kVeProcessThreadError = 10011;
// Covers failed durations and conversions whose player or recorder does not start.
constexpr int kVeBadFile = 10016;
constexpr int kVeRuntimePlayError = 10019;  // VE_RUNTIME_PLAY_ERROR
constexpr int kVeRuntimeRecError = 10020;   // VE_RUNTIME_REC_ERROR
// A different code from kVeInvalidArgument (8005); callers that test for bad arguments must look
// for both.
constexpr int kVeBadArgument = 10021;
constexpr int kVeNoMemory = 10024;
constexpr int kVeRtpRtcpModuleError = 10026;
constexpr int kVeAudioCodingModuleError = 10027;
constexpr int kVeAudioDeviceModuleError = 10028;
// Stored when the device refuses to stop capturing at the end of a microphone recording.
constexpr int kVeCannotStopRecording = 10030;
constexpr int kVeCannotStopPlayout = 10031;
constexpr int kVeCannotRegisterModule = 10032;
constexpr int kVeSocketTransportModuleError = 10034;
constexpr int kVeAudioConfMixModuleError = 10035;

}  // namespace tessaromedia
