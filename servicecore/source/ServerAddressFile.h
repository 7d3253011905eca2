#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "servicecore/source/ServerAddressPool.h"

// The server address file: XML with a root (named "ServerAddr" when written) carrying the file's
// `version`, and the sections "Connector", "LVS" and "FileServer", each a list of `server`
// elements with `host`, `port` and an optional `priority`. Reading and writing only; what the
// core does with the addresses is SerphoneCore's. Any thread; no shared state.
class ServerAddressFile {
 public:
  using Entries = std::vector<std::pair<std::string, _service_core_proxyAddr>>;

  // How a file becomes pool entries.
  enum class Priorities {
    kRead,    // the start-up file: `priority` is read
    kIgnore,  // a downloaded file: every entry gets priority 0
  };

  struct Content {
    uint32_t version = 0;  // the root's `version`; 0 when missing or not a number
    bool loaded = false;   // the document parsed and has a root
    Entries entries;       // in section order connector, LVS, file server; document order inside
    bool prioritised[kServerTypeAll] = {};  // by type: an entry with a non-zero priority was read
    std::string missing;  // the element that was missing ("LVS", "Connector->server->port")
  };

  // Reads `path`. Returns 0, or 171031 when the file does not load or an element is missing;
  // `content` then holds the version (when the file loaded), the entries read before the
  // missing element, and that element's name. Entries read after a download carry `version`.
  static int Read(const std::string& path, Priorities priorities, Content* content);
  // The same for the file's text.
  static int Parse(const char* text, size_t length, Priorities priorities, Content* content);

  // Writes the entries as a file of `version`, sections in the order connector, LVS, file
  // server, entries in the given order, indented. 0; 171034 when there are no entries; 171035
  // when an element cannot be made; otherwise the XML library's save error.
  static int Write(const std::string& path, uint32_t version, const Entries& entries);

  // Names of the three companions.
  static std::string BackupName(const std::string& path) { return path + ".bak"; }
  static std::string DownloadName(const std::string& path) { return path + ".tmp"; }
};
