#pragma once

// Result codes of the engine core, each defined once here. Codes that come from the server (200,
// 100, 202, 520000-529999, 550000-559999, 580002, 590008) pass through unchanged and are not
// listed.

// Length-delimited serialisation helpers (ECprotobuf/ProtoBuffer.h).
inline constexpr int kErrProtoBufferNoInput = 171100;           // no message, or no input bytes
inline constexpr int kErrProtoBufferSerialize = 171101;         // the message did not serialise
inline constexpr int kErrProtoBufferLengthUnreadable = 171102;  // the length prefix is unreadable
inline constexpr int kErrProtoBufferParse = 171103;             // the message did not parse
inline constexpr int kErrProtoBufferLengthNotUsedUp = 171104;   // ended before its announced length

// TCP transport (171300-171310), reported through TcpTransportCallbacks::on_connect_err.
inline constexpr int kErrTcpKeepAliveNoAnswer = 171300;        // more than 3 heartbeats unanswered
inline constexpr int kErrTcpKeepAliveSocketError = 171301;     // the socket reports an error
inline constexpr int kErrTcpKeepAliveSendFailed = 171302;      // the heartbeat could not be written
inline constexpr int kErrTcpKeepAliveNoConnection = 171303;    // a heartbeat round found no socket
inline constexpr int kErrTcpSendNoSocketInfo = 171305;         // the chosen descriptor has no entry
inline constexpr int kErrTcpWriteFailed = 171306;              // write or writability wait failed
inline constexpr int kErrTcpReadFailed = 171307;               // closed or reset by the peer
inline constexpr int kErrTcpReadWaitFailed = 171308;           // the receive thread's wait failed
inline constexpr int kErrTcpReadMessageProtobufHead = 171309;  // bad frame head, or frame cut short
inline constexpr int kErrTcpKeepAliveStalled = 171310;         // unanswered, bytes still queued

// Flat call interface (171000-171004).
inline constexpr int kErrInitializeCoreExists = 171000;   // initialize while a core exists
inline constexpr int kErrInitializeCoreFailed = 171001;   // the core object could not be made
inline constexpr int kErrInitializeNoCallbacks = 171002;  // initialize without a client table
inline constexpr int kErrCoreNotInitialized = 171003;     // no core object (or no subsystem)
inline constexpr int kErrLoginNoLongerWanted = 171004;    // login answer after the app gave up

// Core object and server address file (171030-171037).
inline constexpr int kErrCoreInvalidArgument = 171030;   // argument missing or too small
inline constexpr int kErrServerAddrFileLoad = 171031;    // unloadable file or missing element
inline constexpr int kErrServerAddrPoolEmpty = 171034;   // empty pool or nothing to choose
inline constexpr int kErrServerAddrFileCreate = 171035;  // an element could not be created
inline constexpr int kErrCoreExpandFailed = 171037;      // a downloaded type-6 file did not expand

// Service manager (171130-171146).
inline constexpr int kErrServiceManageInvalidArgument = 171130;  // argument absent or empty
inline constexpr int kErrServiceManageQueueEmpty = 171131;
inline constexpr int kErrServiceManageProtoData = 171132;     // body or envelope (de)serialisation
// The request's envelope exceeds the link's 1 MiB frame: it cannot be encoded for sending.
inline constexpr int kErrServiceManageRequestTooLarge = kErrServiceManageProtoData;
inline constexpr int kErrServiceManageLoginSig = 171133;      // the login signature cannot be made
inline constexpr int kErrServiceManageNoPending = 171135;        // no pending request
inline constexpr int kErrServiceManageTimeOutResponse = 171137;  // no answer within 60 s
inline constexpr int kErrServiceManageTypeMismatch = 171138;     // answer type != request type
inline constexpr int kErrServiceManageSendFailed = 171139;       // the transport failed to send
inline constexpr int kErrServiceManageNotConnected = 171140;     // not ready in either attempt
inline constexpr int kErrServiceManageLoginCancelled = 171141;   // cancelled by a login
inline constexpr int kErrServiceManageUncompress = 171142;    // synced content did not inflate
inline constexpr int kErrServiceManageLoginPending = 171143;  // a first login is pending
inline constexpr int kErrServiceManageRateLimit = 171144;        // client-side rate limit
inline constexpr int kErrServiceManageUserStateTooSoon = 171146;  // within 3 s of the last query

// File client (171250-171268).
inline constexpr int kErrFileClientInvalidArgument = 171250;  // argument absent, empty or unusable
inline constexpr int kErrFileClientConnectFailed = 171251;  // the file server could not be reached
inline constexpr int kErrFileClientUploadStatus = 171252;   // the upload's reply status was not 200
inline constexpr int kErrFileClientReplyNotJson = 171253;   // the reply body is not a usable JSON
inline constexpr int kErrFileClientIdInUse = 171255;        // the transfer id is already in use
inline constexpr int kErrFileClientNoRecord = 171256;       // no record for the transfer id
inline constexpr int kErrFileClientFileOpen = 171257;       // the local file cannot be opened
inline constexpr int kErrFileClientRequestHead = 171258;    // the request head cannot be written
inline constexpr int kErrFileClientStopped = 171259;        // the transfer was stopped
inline constexpr int kErrFileClientSendFailed = 171260;     // sending a body chunk failed
inline constexpr int kErrFileClientNoBlankLine = 171261;    // the reply head has no blank line
inline constexpr int kErrFileClientHeadTooLong = 171262;    // the reply head is longer than allowed
inline constexpr int kErrFileClientNoReplyHead = 171263;    // no reply head was received
inline constexpr int kErrFileClientStalled = 171264;        // the body stopped before its end
inline constexpr int kErrFileClientResumeOffset = 171265;   // resume offset not below the length
inline constexpr int kErrFileClientContentRange = 171266;   // Content-Range starts beyond the file
inline constexpr int kErrFileClientPoolInsert = 171267;     // a pool insertion failed
inline constexpr int kErrFileClientPoolEmpty = 171268;      // no idle pooled connection of the kind

// Call layer (171005, 171500-171506) and the reasons of released calls.
inline constexpr int kErrCallNoVideo = 171005;           // no such call, or it has no video
inline constexpr int kErrCallInvalidArgument = 171500;   // argument missing, no such call, bad SDP
inline constexpr int kErrCallMessageCodec = 171501;      // a call event did not (de)serialise
inline constexpr int kErrCallSdpConversion = 171502;     // an SDP did not convert to or from wire
inline constexpr int kErrCallUserDataType = 171503;      // unknown user-data type
inline constexpr int kCallReasonNotAnswered = 171504;    // no ringing or answer in time
inline constexpr int kCallReasonInternalError = 171505;  // media could not be set up
inline constexpr int kCallReasonConnectionError = 171506;  // the call event could not be sent
inline constexpr int kCallReasonPeerBase = 175000;         // + the peer's cause 1-999
