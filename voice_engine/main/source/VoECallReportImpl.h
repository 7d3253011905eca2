#pragma once

#include "voice_engine/main/source/VoECallReport.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoECallReport part; reaches the engine's state through `_shared`.
class VoECallReportImpl : public VoECallReport {
 protected:
  explicit VoECallReportImpl(voe::SharedData* shared);
  ~VoECallReportImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
