#pragma once

#include <cstdint>

class ECserviceManage;

// One measurement of a speed test as a request of message type 5 (IpSpeedResultInner), put at
// the front of the service manager's queue. The delays go only when 0 or more; the subtype is
// not sent. The client number follows the usual rule (0 is replaced by a new number, written
// back). 0, or 171132 when the body or the envelope does not serialise. Any thread. The answer is
// taken off the pending list and not reported.
int AsynIpSpeedResult(ECserviceManage& manager, unsigned int* clientNo, uint32_t network,
                      uint32_t subtype, const char* ip, int port, int lostPercent, int averageDelay,
                      int minimumDelay, int maximumDelay);
