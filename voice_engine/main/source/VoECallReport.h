#pragma once

namespace tessaromedia {

// Minimum, maximum and average of one figure.
struct StatValues {
  int min = 0;
  int max = 0;
  int avg = 0;
};

// The echo canceller's long-term metrics, in dB.
struct EchoSummary {
  StatValues erl;
  StatValues erle;
  StatValues rerl;
  StatValues a_nlp;
};

// The call report: round trips, dead-or-alive counts and echo metrics, as figures or as a text
// file. Only code holding the engine object reaches it. Operations return 0 on success and -1 on
// failure, storing the code for VoEBase::LastError.
class VoECallReport {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // channel -1: every channel.
  virtual int ResetCallReportStatistics(int channel) = 0;
  // -100 each when the metrics are off or unavailable.
  virtual int GetEchoMetricSummary(EchoSummary& stats) = 0;
  // -1 each without RTCP round trips.
  virtual int GetRoundTripTimeSummary(int channel, StatValues& delaysMs) = 0;
  // -1, leaving the counts alone, while the channel's detection is off.
  virtual int GetDeadOrAliveSummary(int channel, int& numOfDeadDetections,
                                    int& numOfAliveDetections) = 0;
  virtual int WriteReportToFile(const char* fileNameUTF8) = 0;

 protected:
  VoECallReport() = default;
  virtual ~VoECallReport() = default;
};

}  // namespace tessaromedia
