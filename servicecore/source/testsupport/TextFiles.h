/*
 * Binary mode keeps line ends unchanged both ways, and a file that cannot be opened reads as empty
 * text.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Whole-file text helpers for tests.
inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
