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

// File interface.
constexpr int kViEFileInvalidChannelId = 12400;     // no such channel, or no encoder for it
constexpr int kViEFileInvalidArgument = 12401;      // a picture that is not I420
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
constexpr int kViEFileInvalidRenderId = 12412;
constexpr int kViEFileInvalidFile = 12413;
constexpr int kViEFileInvalidCapture = 12414;
constexpr int kViEFileSetRenderTimeoutError = 12415;
constexpr int kViEFileInvalidCaptureId = 12416;
constexpr int kViEFileSetCaptureImageError = 12417;
constexpr int kViEFileSetStartImageError = 12418;
constexpr int kViEFileUnknownError = 12419;

}  // namespace tessaromedia
