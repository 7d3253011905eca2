#pragma once

// Result codes of the length-delimited serialisation helpers (ProtoBuffer.h). 0 is success.

// No message, or no input bytes.
inline constexpr int kErrProtoBufferNoInput = 171100;
// The message did not serialise.
inline constexpr int kErrProtoBufferSerialize = 171101;
// The length prefix is unreadable.
inline constexpr int kErrProtoBufferLengthUnreadable = 171102;
// The message did not parse.
inline constexpr int kErrProtoBufferParse = 171103;
// The message ended before its announced length.
inline constexpr int kErrProtoBufferLengthNotUsedUp = 171104;
