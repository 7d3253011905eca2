/*
 * Sets the calling thread's own scheduling through pthreads; on Linux, where SCHED_RR ends at 99,
 * this asks for 98.
 */
#include "platform/media/AudioIoPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform::media {

bool RunAtAudioIoPriority() {
  sched_param parameters{};
  parameters.sched_priority = sched_get_priority_max(SCHED_RR) - 1;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
}

}  // namespace platform::media
