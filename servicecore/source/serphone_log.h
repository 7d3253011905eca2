#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <functional>

// The engine core's log. Every line is stamped "MMDD hh:mm:ss mmm <file:line> " (local time, the
// caller's source base name, the line number left-aligned in four columns), cut to 2046
// characters, and written to standard output, to the log callback and to the append-mode log
// file. Nothing is written anywhere until `serphone_log_open` switches the log on.
//
// Any thread. Lines are written to the console and the file one at a time under the log's lock.
// The callback is called after that lock is released, on the writing thread, so a callback may
// log into the core (or switch the log) itself without deadlocking.
//
// Never pass a password, token, key or message content as a log argument.

// The callback's level is always 0; `line` has no trailing newline and lives for the call only.
using SerphoneLogCallback = std::function<void(int level, const char* line)>;

inline constexpr size_t kLogLineBufferSize = 2048;  // a line has at most 2046 characters
inline constexpr size_t kLogFileNameMax = 512;

void serphone_log_print(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void serphone_log_vprint(const char* file, int line, const char* format, va_list args);

// Switches the log on. A non-empty `path` (cut to 512 characters) replaces the log file name;
// an open file is closed and the named file opened for appending (or, failing that, for
// writing). A file that cannot be opened leaves the console and the callback.
void serphone_log_open(const char* path);
// Switches the log off, forgets the file name and closes the file.
void serphone_log_close();
// Closes the file only; the log stays on with its name and callback.
void serphone_log_close_file();

// Replaces the callback, which gets every line after the console and the file. Once this returns
// the previous callback runs no more (a call of it under way on another thread is waited for),
// unless it is called from within that callback.
void serphone_log_set_callback(SerphoneLogCallback callback);
bool serphone_log_enabled();
// Lines written to the file since the process started.
int serphone_log_lines();

// Formats one line into `buffer` (kLogLineBufferSize bytes) for the given local time and
// microseconds; returns its length. Exposed so that the format can be checked at a fixed time.
size_t FormatLogLine(char* buffer, const std::tm& local, long microseconds, const char* file,
                     int line, const char* format, va_list args);
