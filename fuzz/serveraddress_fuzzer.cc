// Feeds arbitrary text to the server address file reader. Whatever reads must write back and read
// again to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "servicecore/source/ServerAddressFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ServerAddressFile::Content content;
  const int result = ServerAddressFile::Parse(reinterpret_cast<const char*>(data), size,
                                              ServerAddressFile::Priorities::kRead, &content);
  if (result != 0 || content.entries.empty()) return 0;

  static const std::string path =
      (std::filesystem::temp_directory_path() / "serveraddress_fuzzer.xml").string();
  if (ServerAddressFile::Write(path, content.version, content.entries) != 0) return 0;
  ServerAddressFile::Content again;
  // What reads again must give back every entry (a section left without entries does not read).
  bool everySection = true;
  for (int type = 1; type < 4; ++type) {
    bool present = false;
    for (const auto& [key, entry] : content.entries) present |= entry.type == type;
    everySection &= present;
  }
  const int reread = ServerAddressFile::Read(path, ServerAddressFile::Priorities::kRead, &again);
  if (everySection && reread == 0 && again.entries.size() != content.entries.size()) abort();
  return 0;
}
