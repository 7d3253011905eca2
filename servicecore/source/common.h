#pragma once

#include <pthread.h>

#include <cstdint>
#include <ctime>

// Small helpers shared by the engine core: wall-clock time, time stamps, sleeping, mutexes, base
// names and thread creation. Any thread.

// Wall-clock milliseconds since 1970; fills `seconds` and `microseconds` when both are given.
int64_t GetCurrentMilliseconds(int32_t* seconds = nullptr, int32_t* microseconds = nullptr);

// Writes the local time as 14 digits "YYYYMMDDhhmmss" and a terminating zero; `out` holds at
// least 15 bytes. The login signature uses it.
void GetTimeStamp(char* out);
// The same for a given broken-down time.
void FormatTimeStamp(const std::tm& time, char* out);

// Sleeps; the platform's result (0, or -1 when interrupted).
int SleepMicroseconds(int microseconds);

// Copies the part of `path` after its last '/' (all of it when it has none) into `destination`,
// at most `length` - 1 bytes, always terminated when `length` > 0. Returns `destination`.
char* CopyBaseFileName(char* destination, const char* path, int length);

// A non-recursive mutex with default attributes; each returns the platform's result.
int InitMutex(pthread_mutex_t* mutex);
int DestroyMutex(pthread_mutex_t* mutex);
int LockMutex(pthread_mutex_t* mutex);
int UnlockMutex(pthread_mutex_t* mutex);

// Starts `start(argument)` on a new thread asking for round-robin scheduling at `priority` (the
// request is ignored where the process may not change its scheduling). Returns the thread's
// handle for the caller to join, or 0 when the thread could not be created (logged).
pthread_t CreateYYThread(void* argument, void* (*start)(void*), int priority);
