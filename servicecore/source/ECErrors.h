#pragma once

// Result codes of the engine core, each defined once here. Codes that come from the server (200,
// 100, 202, 520000-529999, 550000-559999, 580002, 590008) pass through unchanged and are not
// listed.

// TCP transport (171300-171310), reported through TcpTransportCallbacks::on_connect_err.
inline constexpr int kErrTcpKeepAliveNoAnswer = 171300;        // more than 3 heartbeats unanswered
inline constexpr int kErrTcpKeepAliveSocketError = 171301;     // the socket reports an error
inline constexpr int kErrTcpKeepAliveSendFailed = 171302;      // the heartbeat could not be written
inline constexpr int kErrTcpKeepAliveNoConnection = 171303;    // a heartbeat round found no socket
inline constexpr int kErrTcpSendNoSocketInfo = 171305;         // the chosen descriptor has no entry
inline constexpr int kErrTcpWriteFailed = 171306;              // write or writability wait failed
inline constexpr int kErrTcpReadFailed = 171307;               // closed or reset by the peer
inline constexpr int kErrTcpReadWaitFailed = 171308;           // the receive thread's wait failed
inline constexpr int kErrTcpReadMessageProtobufHead = 171309;  // bad frame length head
inline constexpr int kErrTcpKeepAliveStalled = 171310;         // unanswered, bytes still queued
