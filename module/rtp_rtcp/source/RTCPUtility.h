#pragma once

#include <cstdint>

namespace tessaromedia {
namespace RTCPUtility {

constexpr uint8_t PT_IJ = 195;
constexpr uint8_t PT_SR = 200;
constexpr uint8_t PT_RR = 201;
constexpr uint8_t PT_SDES = 202;
constexpr uint8_t PT_BYE = 203;
constexpr uint8_t PT_APP = 204;
constexpr uint8_t PT_RTPFB = 205;
constexpr uint8_t PT_PSFB = 206;
constexpr uint8_t PT_XR = 207;
constexpr uint8_t PT_RFC2032_FIR = 192;

constexpr int kCnameSize = 256;  // 255 characters and the terminator
constexpr int kRpsiBitStringSize = 30;
constexpr int kRembMaxSsrcs = 255;
constexpr int kAppItemSize = 128;

// A CNAME as stored by the RTCP sender and receiver.
struct RTCPCnameInformation {
  char name[kCnameSize];
};

// The kinds of items the parser yields, in a stable numbering.
enum RTCPPacketTypes : int32_t {
  kRtcpNotValidCode = 0,
  kRtcpRrCode = 1,
  kRtcpSrCode = 2,
  kRtcpReportBlockItemCode = 3,
  kRtcpSdesCode = 4,
  kRtcpSdesChunkCode = 5,
  kRtcpByeCode = 6,
  kRtcpExtendedIjCode = 7,
  kRtcpExtendedIjItemCode = 8,
  kRtcpRtpfbNackCode = 9,
  kRtcpRtpfbNackItemCode = 10,
  kRtcpPsfbPliCode = 11,
  kRtcpPsfbRpsiCode = 12,
  kRtcpPsfbSliCode = 13,
  kRtcpPsfbSliItemCode = 14,
  kRtcpPsfbAppCode = 15,
  kRtcpPsfbRembCode = 16,
  kRtcpPsfbRembItemCode = 17,
  kRtcpRtpfbTmmbrCode = 18,
  kRtcpRtpfbTmmbrItemCode = 19,
  kRtcpRtpfbTmmbnCode = 20,
  kRtcpRtpfbTmmbnItemCode = 21,
  kRtcpPsfbFirCode = 22,
  kRtcpPsfbFirItemCode = 23,
  kRtcpRtpfbSrReqCode = 24,
  kRtcpXrVoipMetricCode = 25,
  kRtcpAppCode = 26,
  kRtcpAppItemCode = 27,
  kRtcpRfc2032FirCode = 28,
};

struct RTCPPacketRR {
  uint32_t SenderSSRC;
  uint8_t NumberOfReportBlocks;
};

struct RTCPPacketSR {
  uint32_t SenderSSRC;
  uint8_t NumberOfReportBlocks;
  uint32_t NTPMostSignificant;
  uint32_t NTPLeastSignificant;
  uint32_t RTPTimestamp;
  uint32_t SenderPacketCount;
  uint32_t SenderOctetCount;
};

struct RTCPPacketReportBlockItem {
  uint32_t SSRC;
  uint8_t FractionLost;
  uint32_t CumulativeNumOfPacketsLost;
  uint32_t ExtendedHighestSequenceNumber;
  uint32_t Jitter;
  uint32_t LastSR;
  uint32_t DelayLastSR;
};

struct RTCPPacketSDESCName {
  uint32_t SenderSSRC;
  char CName[kCnameSize];
};

struct RTCPPacketBYE {
  uint32_t SenderSSRC;
};

struct RTCPPacketExtendedJitterReportItem {
  uint32_t Jitter;
};

// The sender and media source of a feedback packet (NACK, TMMBR, TMMBN, PLI, SLI, FIR, PSFB app).
struct RTCPPacketFeedback {
  uint32_t SenderSSRC;
  uint32_t MediaSSRC;
};

struct RTCPPacketRTPFBNACKItem {
  uint16_t PacketID;
  uint16_t BitMask;
};

struct RTCPPacketRTPFBTMMBRItem {
  uint32_t SSRC;
  uint32_t MaxTotalMediaBitRate;  // kbit/s
  uint32_t MeasuredOverhead;
};

struct RTCPPacketPSFBSLIItem {
  uint16_t FirstMB;
  uint16_t NumberOfMB;
  uint8_t PictureId;
};

// The packet's item carries the SSRCs; the bit-string item (of the same kind) carries the rest.
struct RTCPPacketPSFBRPSI {
  uint32_t SenderSSRC;
  uint32_t MediaSSRC;
  bool HasBitString;
  uint8_t PayloadType;
  uint16_t NumberOfValidBits;
  uint8_t NativeBitString[kRpsiBitStringSize];
};

struct RTCPPacketPSFBREMBItem {
  uint32_t BitRate;  // bits/s
  uint8_t NumberOfSSRCs;
  uint32_t SSRCs[kRembMaxSsrcs];
};

struct RTCPPacketPSFBFIRItem {
  uint32_t SSRC;
  uint8_t CommandSequenceNumber;
};

struct RTCPPacketXRVOIPMetricItem {
  uint32_t OriginatorSSRC;
  uint32_t SSRC;
  uint8_t lossRate;
  uint8_t discardRate;
  uint8_t burstDensity;
  uint8_t gapDensity;
  uint16_t burstDuration;
  uint16_t gapDuration;
  uint16_t roundTripDelay;
  uint16_t endSystemDelay;
  uint8_t signalLevel;
  uint8_t noiseLevel;
  uint8_t RERL;
  uint8_t Gmin;
  uint8_t Rfactor;
  uint8_t extRfactor;
  uint8_t MOSLQ;
  uint8_t MOSCQ;
  uint8_t RXconfig;
  uint16_t JBnominal;
  uint16_t JBmax;
  uint16_t JBabsMax;
};

struct RTCPPacketAPP {
  uint8_t SubType;
  uint32_t Name;
  uint8_t Data[kAppItemSize];
  uint16_t Size;
};

struct RTCPPacketRfc2032Fir {
  uint32_t SSRC;
};

// The fields of the current item; which member holds them follows from the item kind.
union RTCPPacket {
  RTCPPacketRR RR;
  RTCPPacketSR SR;
  RTCPPacketReportBlockItem ReportBlockItem;
  RTCPPacketSDESCName CName;
  RTCPPacketBYE BYE;
  RTCPPacketExtendedJitterReportItem ExtendedJitterReportItem;
  RTCPPacketFeedback NACK;
  RTCPPacketRTPFBNACKItem NACKItem;
  RTCPPacketFeedback TMMBR;
  RTCPPacketRTPFBTMMBRItem TMMBRItem;
  RTCPPacketFeedback TMMBN;
  RTCPPacketRTPFBTMMBRItem TMMBNItem;
  RTCPPacketFeedback PLI;
  RTCPPacketFeedback SLI;
  RTCPPacketPSFBSLIItem SLIItem;
  RTCPPacketPSFBRPSI RPSI;
  RTCPPacketFeedback PSFBAPP;
  RTCPPacketPSFBREMBItem REMBItem;
  RTCPPacketFeedback FIR;
  RTCPPacketPSFBFIRItem FIRItem;
  RTCPPacketXRVOIPMetricItem XRVOIPMetricItem;
  RTCPPacketAPP APP;
  RTCPPacketRfc2032Fir Rfc2032Fir;
};

// Walks one received RTCP datagram, yielding one item per packet header and one per report
// block, SDES chunk with a CNAME, feedback entry and so on. Malformed packets are skipped by their
// length; an unusable header or a packet past the datagram ends the walk. Nothing is read past
// the datagram or past the packet being read. It keeps pointers into the caller's bytes, which
// must outlive it. One thread at a time.
class RTCPParser {
 public:
  // With `rtcpReducedSizeEnable` false the first packet must be an SR or RR.
  RTCPParser(const uint8_t* rtcpData, uint32_t rtcpDataLength, bool rtcpReducedSizeEnable);

  bool IsValid() const { return validPacket_; }
  RTCPPacketTypes Begin();
  RTCPPacketTypes Iterate();
  RTCPPacketTypes PacketType() const { return packetType_; }
  const RTCPPacket& Packet() const { return packet_; }
  uint32_t LengthLeft() const { return static_cast<uint32_t>(ptrRTCPDataEnd_ - ptrRTCPData_); }

  RTCPParser(const RTCPParser&) = delete;
  RTCPParser& operator=(const RTCPParser&) = delete;

 private:
  enum class State {
    TopLevel,
    ReportBlockItem,
    SDESChunk,
    BYEItem,
    ExtendedJitterItem,
    RTPFB_NACKItem,
    RTPFB_TMMBRItem,
    RTPFB_TMMBNItem,
    PSFB_SLIItem,
    PSFB_RPSIItem,
    PSFB_FIRItem,
    PSFB_AppItem,
    PSFB_REMBItem,
    AppItem,
  };
  struct CommonHeader {
    uint8_t V;
    bool P;
    uint8_t IC;  // count or feedback format
    uint8_t PT;
    uint32_t LengthInOctets;
  };

  void Validate();
  void EndCurrentBlock();
  // Nothing more is read from the datagram.
  void StopWalk();
  bool ParseCommonHeader(CommonHeader& header) const;
  uint32_t BytesLeftInBlock() const {
    return static_cast<uint32_t>(ptrRTCPBlockEnd_ - ptrRTCPData_);
  }
  uint8_t ReadByte() { return *ptrRTCPData_++; }
  uint16_t Read16();
  uint32_t Read24();
  uint32_t Read32();

  void IterateTopLevel();
  bool ParseItem();

  bool ParseSR();
  bool ParseRR();
  bool ParseSDES();
  bool ParseSDESChunk();
  bool ParseSDESItem();
  bool ParseBYE();
  bool ParseBYEItem();
  bool ParseIJ();
  bool ParseIJItem();
  bool ParseFBCommon(const CommonHeader& header);
  bool ParseXR();
  bool ParseAPP(const CommonHeader& header);
  bool ParseRfc2032Fir();
  bool ParseReportBlockItem();
  bool ParseNACKItem();
  bool ParseTMMBItem(bool notification);
  bool ParseSLIItem();
  bool ParseRPSIItem();
  bool ParseFIRItem();
  bool ParsePsfbAppItem();
  bool ParsePsfbREMBItem();
  bool ParseAPPItem();

  const uint8_t* const ptrRTCPDataBegin_;
  const bool RTCPReducedSizeEnable_;
  const uint8_t* const ptrRTCPDataEnd_;
  bool validPacket_ = false;
  const uint8_t* ptrRTCPData_;
  const uint8_t* ptrRTCPBlockEnd_;
  State state_ = State::TopLevel;
  uint8_t numberOfBlocks_ = 0;
  RTCPPacketTypes packetType_ = kRtcpNotValidCode;
  RTCPPacket packet_;
};

}  // namespace RTCPUtility
}  // namespace tessaromedia
