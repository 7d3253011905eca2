/*
 * Gives each failure its own number, so that one last-error value tells both which interface
 * failed and why. An interface owns a block of a hundred: 12000 base, 12100 codec, 12200 render,
 * 12300 capture, 12400 file, 12500 network, 12600 RTP/RTCP, 12700 encryption and 12800 image
 * process. An operation returns -1 and leaves one of these numbers behind, as ViEFileImpl::Fail
 * does. The blocks are not declared in numeric order, so look through the whole list before
 * choosing a new value.
 */
#pragma once

// Last-error codes of the video engine's interfaces, read with ViEBase::LastError.
namespace tessaromedia {

// Base interface; 12000 and 12004 are used by every interface.
constexpr int kViENotInitialized = 12000;
constexpr int kViEBaseVoEFailure = 12001;
constexpr int kViEBaseChannelCreationFailed = 12002;
constexpr int kViEBaseInvalidChannelId = 12003;
constexpr int kViEAPIDoesNotExist = 12004;
constexpr int kViEBaseInvalidArgument = 12005;
constexpr int kViEBaseAlreadySending = 12006;
constexpr int kViEBaseNotSending = 12007;
constexpr int kViEBaseReceiveOnlyChannel = 12008;
constexpr int kViEBaseAlreadyReceiving = 12009;
constexpr int kViEBaseObserverAlreadyRegistered = 12010;
constexpr int kViEBaseObserverNotRegistered = 12011;
constexpr int kViEBaseUnknownError = 12012;

// Codec interface.
constexpr int kViECodecInvalidArgument = 12100;
constexpr int kViECodecObserverAlreadyRegistered = 12101;
constexpr int kViECodecObserverNotRegistered = 12102;
constexpr int kViECodecInvalidCodec = 12103;
constexpr int kViECodecInvalidChannelId = 12104;
// 12105 is not assigned: the codec block goes from 12104 straight to 12106.
constexpr int kViECodecReceiveOnlyChannel = 12106;
constexpr int kViECodecUnknownError = 12107;

// Render interface.
constexpr int kViERenderInvalidRenderId = 12200;
constexpr int kViERenderAlreadyExists = 12201;
constexpr int kViERenderInvalidFrameFormat = 12202;
constexpr int kViERenderUnknownError = 12203;

// Capture interface.
constexpr int kViECaptureDeviceAlreadyConnected = 12300;
constexpr int kViECaptureDeviceDoesNotExist = 12301;
constexpr int kViECaptureDeviceInvalidChannelId = 12302;
constexpr int kViECaptureDeviceNotConnected = 12303;
constexpr int kViECaptureDeviceNotStarted = 12304;
constexpr int kViECaptureDeviceAlreadyStarted = 12305;
constexpr int kViECaptureDeviceAlreadyAllocated = 12306;
constexpr int kViECaptureDeviceMaxNoDevicesAllocated = 12307;
constexpr int kViECaptureObserverAlreadyRegistered = 12308;
constexpr int kViECaptureDeviceObserverNotRegistered = 12309;
constexpr int kViECaptureDeviceUnknownError = 12310;

// Network interface.
constexpr int kViENetworkInvalidChannelId = 12500;
constexpr int kViENetworkAlreadyReceiving = 12501;
constexpr int kViENetworkLocalReceiverNotSet = 12502;
constexpr int kViENetworkAlreadySending = 12503;
constexpr int kViENetworkDestinationNotSet = 12504;
constexpr int kViENetworkInvalidArgument = 12505;
// 12506 and 12507 are not assigned in the network block.
constexpr int kViENetworkNotSupported = 12508;
constexpr int kViENetworkObserverAlreadyRegistered = 12509;
constexpr int kViENetworkObserverNotRegistered = 12510;
constexpr int kViENetworkUnknownError = 12511;

// RTP/RTCP interface.
constexpr int kViERtpRtcpInvalidChannelId = 12600;
constexpr int kViERtpRtcpAlreadySending = 12601;
constexpr int kViERtpRtcpNotSending = 12602;
constexpr int kViERtpRtcpRtcpDisabled = 12603;
constexpr int kViERtpRtcpObserverAlreadyRegistered = 12604;
constexpr int kViERtpRtcpObserverNotRegistered = 12605;
constexpr int kViERtpRtcpUnknownError = 12606;

// Image process interface.
constexpr int kViEImageProcessInvalidChannelId = 12800;
constexpr int kViEImageProcessInvalidCaptureId = 12801;
constexpr int kViEImageProcessFilterExists = 12802;
constexpr int kViEImageProcessFilterDoesNotExist = 12803;
constexpr int kViEImageProcessAlreadyEnabled = 12804;
constexpr int kViEImageProcessAlreadyDisabled = 12805;

// Encryption interface.
constexpr int kViEEncryptionInvalidChannelId = 12700;
// The encryption block holds 12700 and 12703 with nothing between them.
constexpr int kViEEncryptionUnknownError = 12703;
// File interface.
constexpr int kViEFileInvalidChannelId = 12400;     // no such channel, or no encoder for it
constexpr int kViEFileInvalidArgument = 12401;      // a picture that is not I420
// Outgoing and incoming video have separate recorders, so this concerns one direction of one
// channel.
constexpr int kViEFileAlreadyRecording = 12402;
constexpr int kViEFileVoENotSet = 12403;            // audio wanted without a voice engine
constexpr int kViEFileNotRecording = 12404;
constexpr int kViEFileMaxNoOfFilesOpened = 12405;
constexpr int kViEFileNotPlaying = 12406;           // no file player with that id
constexpr int kViEFileObserverAlreadyRegistered = 12407;
constexpr int kViEFileObserverNotRegistered = 12408;
constexpr int kViEFileInputAlreadyConnected = 12409;  // the encoder has a frame source
constexpr int kViEFileNotConnected = 12410;           // no file player feeds the channel
constexpr int kViEFileVoEFailure = 12411;             // a file player's audio operation failed
// No renderer for the channel; the picture form of SetRenderTimeoutImage answers 12415 for that
// instead.
constexpr int kViEFileInvalidRenderId = 12412;
// A JPEG file that gives no frame, or a caller's picture that cannot be used as a capture device's
// image.
constexpr int kViEFileInvalidFile = 12413;
// A caller's picture that cannot be used as a renderer's image, or one that the capture device
// refused.
constexpr int kViEFileInvalidCapture = 12414;
constexpr int kViEFileSetRenderTimeoutError = 12415;
// No such capture device, when the image was given as a file name.
constexpr int kViEFileInvalidCaptureId = 12416;
// The capture device refused an image read from a file, or, for a caller's picture, the device
// does not exist.
constexpr int kViEFileSetCaptureImageError = 12417;
constexpr int kViEFileSetStartImageError = 12418;
// Answered when a player, recorder or frame provider reports a failure that has no code of its
// own.
constexpr int kViEFileUnknownError = 12419;

}  // namespace tessaromedia
