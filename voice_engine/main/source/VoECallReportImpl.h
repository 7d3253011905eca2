/*
 * Declares the class behind the call-report interface. It leaves Release to a derived class and so
 * stays abstract; its constructor is protected to match.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "voice_engine/main/source/VoECallReport.h"

namespace tessaromedia {

class FileWrapper;

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's call-report part and its report file.
class VoECallReportImpl : public VoECallReport {
 public:
  int ResetCallReportStatistics(int channel) override;
  int GetEchoMetricSummary(EchoSummary& stats) override;
  int GetRoundTripTimeSummary(int channel, StatValues& delaysMs) override;
  int GetDeadOrAliveSummary(int channel, int& numOfDeadDetections,
                            int& numOfAliveDetections) override;
  int WriteReportToFile(const char* fileNameUTF8) override;

 protected:
  explicit VoECallReportImpl(voe::SharedData* shared);
  // Defined in the .cc file, where FileWrapper is a complete type, as the unique_ptr needs for
  // deleting it.
  ~VoECallReportImpl() override;

 private:
  int32_t TraceId() const;
  int GetEchoMetricSummaryInternal(EchoSummary& stats);
  int GetDeadOrAliveSummaryInternal(int channel, int& dead, int& alive);

  std::unique_ptr<FileWrapper> _file;
  // Not owned: the destructor leaves it alone, so it must outlive this object.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
