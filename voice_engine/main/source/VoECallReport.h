#pragma once

namespace tessaromedia {

// The call report: dead-or-alive counts, round trips, echo metrics and speech
// and noise levels, as figures or as a text file.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoECallReport {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoECallReport() = default;
  virtual ~VoECallReport() = default;
};

}  // namespace tessaromedia
