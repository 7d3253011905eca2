#pragma once

// Result codes of the length-delimited serialisation helpers (ProtoBuffer.h). 0 is success.

inline constexpr int kErrProtoBufferNoInput = 171100;          // no message, or no input bytes
inline constexpr int kErrProtoBufferSerialize = 171101;        // the message did not serialise
inline constexpr int kErrProtoBufferLengthUnreadable = 171102;  // the length prefix is unreadable
inline constexpr int kErrProtoBufferParse = 171103;            // the message did not parse
inline constexpr int kErrProtoBufferLengthNotUsedUp = 171104;  // the message ended before its length
