#pragma once

#include <cstdint>

namespace tessaromedia {

// The jitter buffer's error codes. Entry points store them in the instance (GetErrorCode);
// GetErrorName turns them into their texts. A decoder's own error code is stored as it is.
constexpr int16_t OTHER_ERROR = 1;
// A generic fault of an internal step; it has no text of its own ("UNKNOWN_ERROR").
constexpr int16_t JITTEREQ_INTERNAL_FAULT = 1000;
constexpr int16_t FAULTY_INSTRUCTION = 1001;
constexpr int16_t FAULTY_NETWORK_TYPE = 1002;
constexpr int16_t FAULTY_DELAYVALUE = 1003;
constexpr int16_t FAULTY_PLAYOUTMODE = 1004;
constexpr int16_t CORRUPT_INSTANCE = 1005;
constexpr int16_t ILLEGAL_MASTER_SLAVE_SWITCH = 1006;
constexpr int16_t MASTER_SLAVE_ERROR = 1007;
constexpr int16_t UNKNOWN_BUFSTAT_DECISION = 2001;
constexpr int16_t RECOUT_ERROR_DECODING = 2002;
constexpr int16_t RECOUT_ERROR_SAMPLEUNDERRUN = 2003;
constexpr int16_t RECOUT_ERROR_DECODED_TOO_MUCH = 2004;
constexpr int16_t RECIN_CNG_ERROR = 3001;
constexpr int16_t RECIN_UNKNOWNPAYLOAD = 3002;
constexpr int16_t RECIN_BUFFERINSERT_ERROR = 3003;
constexpr int16_t PBUFFER_INIT_ERROR = 4001;
constexpr int16_t PBUFFER_INSERT_ERROR1 = 4002;
constexpr int16_t PBUFFER_INSERT_ERROR2 = 4003;
constexpr int16_t PBUFFER_INSERT_ERROR3 = 4004;
constexpr int16_t PBUFFER_INSERT_ERROR4 = 4005;
constexpr int16_t PBUFFER_INSERT_ERROR5 = 4006;
constexpr int16_t UNKNOWN_G723_HEADER = 4007;
constexpr int16_t PBUFFER_NONEXISTING_PACKET = 4008;
constexpr int16_t PBUFFER_NOT_INITIALIZED = 4009;
constexpr int16_t AMBIGUOUS_ILBC_FRAME_SIZE = 4010;
constexpr int16_t CODEC_DB_FULL = 5001;
constexpr int16_t CODEC_DB_NOT_EXIST1 = 5002;
constexpr int16_t CODEC_DB_NOT_EXIST2 = 5003;
constexpr int16_t CODEC_DB_NOT_EXIST3 = 5004;
constexpr int16_t CODEC_DB_NOT_EXIST4 = 5005;
constexpr int16_t CODEC_DB_UNKNOWN_CODEC = 5006;
constexpr int16_t CODEC_DB_PAYLOAD_TAKEN = 5007;
constexpr int16_t CODEC_DB_UNSUPPORTED_CODEC = 5008;
constexpr int16_t CODEC_DB_UNSUPPORTED_FS = 5009;
constexpr int16_t DTMF_DEC_PARAMETER_ERROR = 6001;
constexpr int16_t DTMF_INSERT_ERROR = 6002;
constexpr int16_t DTMF_GEN_UNKNOWN_SAMP_FREQ = 6003;
constexpr int16_t DTMF_NOT_SUPPORTED = 6004;
constexpr int16_t RED_SPLIT_ERROR1 = 7001;
constexpr int16_t RED_SPLIT_ERROR2 = 7002;
constexpr int16_t RTP_TOO_SHORT_PACKET = 7003;
constexpr int16_t RTP_CORRUPT_PACKET = 7004;

}  // namespace tessaromedia
