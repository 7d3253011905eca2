/*
 * Wraps system calls for time, sleeping, mutexes and threads, and formats time stamps and file
 * names. The helpers share no state of their own, and buffers and mutexes belong to the caller.
 * Failures come back as return values; only thread creation also logs them.
 */
#include "servicecore/source/common.h"

#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "servicecore/source/serphone_log.h"

// The two outputs are filled only when both pointers are given. 5 seconds and 678900 microseconds
// return 5678.
int64_t GetCurrentMilliseconds(int32_t* seconds, int32_t* microseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  if (seconds && microseconds) {
    *seconds = static_cast<int32_t>(now.tv_sec);
    *microseconds = static_cast<int32_t>(now.tv_usec);
  }
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// out needs 15 bytes: 14 digits and the terminator. tm counts years from 1900 and months from 0,
// so tm_year 124 with tm_mon 0 begins "202401".
void FormatTimeStamp(const std::tm& time, char* out) {
  char text[72];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  std::memcpy(out, text, 14);
  out[14] = '\0';
}

void GetTimeStamp(char* out) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The _r form writes into the local struct, so concurrent callers do not overwrite each other's
  // result.
  localtime_r(&now, &local);
  FormatTimeStamp(local, out);
}

int SleepMicroseconds(int microseconds) { return usleep(static_cast<useconds_t>(microseconds)); }

// length includes the terminator: "/a/file.cc" with length 5 gives "file". A path ending in '/'
// gives an empty name, and a length of 0 or less leaves the destination untouched.
char* CopyBaseFileName(char* destination, const char* path, int length) {
  if (length <= 0) return destination;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const size_t room = static_cast<size_t>(length) - 1;
  const size_t size = strnlen(name, room);
  std::memcpy(destination, name, size);
  destination[size] = '\0';
  return destination;
}

// These return 0 or an error number directly, not through errno. The mutex has default attributes,
// so a thread must not lock one it already holds.
int InitMutex(pthread_mutex_t* mutex) { return pthread_mutex_init(mutex, nullptr); }
int DestroyMutex(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
int LockMutex(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int UnlockMutex(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }

// Returns 0 when no thread was started. The thread is joinable, so the caller has to join or
// detach it, and argument must stay valid for as long as start uses it.
pthread_t CreateYYThread(void* argument, void* (*start)(void*), int priority) {
  serphone_log_print(__FILE__, __LINE__, "CreateYYThread\n");
  pthread_attr_t attributes;
  int err = pthread_attr_init(&attributes);
  if (err != 0) {
    serphone_log_print(__FILE__, __LINE__, "CreateYYThread,pthread_attr_init,NULL,ERR,err=%d\n",
                       err);
    return 0;
  }
  // The attributes keep inheriting the creator's scheduling, so these requests cannot make the
  // creation fail for an unprivileged process; their results are deliberately not checked.
  sched_param param{};
  param.sched_priority = priority;
  (void)pthread_attr_setschedpolicy(&attributes, SCHED_RR);
  (void)pthread_attr_setschedparam(&attributes, &param);

  pthread_t thread = 0;
  err = pthread_create(&thread, &attributes, start, argument);
  if (err != 0) {
    char text[128];
    // The result goes straight to %s, which requires the strerror_r variant that returns a char
    // pointer.
    serphone_log_print(__FILE__, __LINE__,
                       "CreateYYThread,pthread_create,err=%d,can't create thread: %s\n", err,
                       strerror_r(err, text, sizeof text));
    // pthread_create leaves the handle undefined on failure, so it is set back to the value
    // callers test for.
    thread = 0;
  }
  pthread_attr_destroy(&attributes);
  return thread;
}
