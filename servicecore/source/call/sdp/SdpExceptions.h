#pragma once

// The error kinds of the SDP model.
enum SDPErrorType {
  SDP_ERROR_MALFORMED_ATTRIBUTE = 2,  // an attribute text the model cannot read
};

// Raised by MediaAttributes::setAttribute for an rtpmap text it cannot read. The call message
// layer catches it where it converts a received description; it never leaves the call layer.
class SdpExceptions {
 public:
  explicit SdpExceptions(SDPErrorType type) : type_(type) {}
  SDPErrorType getType() const { return type_; }

 private:
  SDPErrorType type_;
};
