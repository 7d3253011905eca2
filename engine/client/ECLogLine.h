#pragma once

#include <cstdio>
#include <string>

// A log line of the client library made from a printf pattern (the core's line formats); lines
// are short, longer ones are cut. Any thread.
template <typename... Values>
std::string ECLogLine(const char* pattern, Values... values) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}
