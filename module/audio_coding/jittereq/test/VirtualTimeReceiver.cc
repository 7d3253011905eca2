/*
 * Steps through output blocks in virtual time: each step first inserts the arrivals due by then,
 * then asks for one block.
 */
#include "module/audio_coding/jittereq/test/VirtualTimeReceiver.h"

namespace testbed {

void VirtualTimeReceiver::Run(const std::vector<SentPacket>& packets,
                              const std::vector<Arrival>& arrivals, int blocks,
                              const Insert& insert, const Output& output) {
  size_t next = 0;
  for (int block = 0; block < blocks; ++block) {
    const int64_t now = block * kBlockUs;
    // Needs arrivals in time order; one due after the last block is never inserted.
    while (next < arrivals.size() && arrivals[next].timeUs <= now) {
      insert(packets[arrivals[next].packet], arrivals[next]);
      ++next;
    }
    output(block, now);
  }
}

}  // namespace testbed
