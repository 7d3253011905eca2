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

}  // namespace tessaromedia
