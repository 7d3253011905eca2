#pragma once

#include "servicecore/source/CoreTransport.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "tcp/ectcp/source/TcpTransport.h"

// The core's clock and thread waits driven by a test, and a TCP transport of its own whose frame
// and heartbeat times follow the same clock.
struct ManualClockLink {
  // Hands the clock, the waits and the transport to a core built with `environment`.
  void install(SerphoneCoreEnvironment& environment) {
    environment.clock = &clock;
    environment.waits = &clock;
    environment.transport = &coreTransport;
  }

  ManualCoreClock clock;
  TcpTransport transport{[this] { return clock.monotonicSeconds(); }};
  CoreTransportImpl coreTransport{transport};
};
