#pragma once

#include <cstdint>

// The traffic of one call, as the core counts it. A plain value.
class NetworkStatistic {
 public:
  int64_t duration = 0;
  int64_t txBytes_sim = 0;  // over the mobile network
  int64_t rxBytes_sim = 0;
  int64_t txBytes_wifi = 0;
  int64_t rxBytes_wifi = 0;
};
