/*
 * Turns an XML server list into typed pool entries and writes such entries back as XML. Both ways
 * of reading reset the result, let the XML library load the document and pass it to one shared
 * walk, so a file and a text buffer follow the same rules. The walk goes section by section and
 * stops at the first absent element, leaving what it gathered so far in the result. One section
 * table drives reading and writing, which keeps the order the same in both directions.
 */
#include "servicecore/source/ServerAddressFile.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstring>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/serphone_log.h"

namespace {

struct Section {
  const char* name;
  int type;
};
// A row's place here sets the order of the result. Its type also indexes `prioritised`, so it must
// stay below kServerTypeAll.
constexpr Section kSections[] = {
    {"Connector", kServerTypeConnector},
    {"LVS", kServerTypeLvs},
    {"FileServer", kServerTypeFileServer},
};

constexpr int kPriorityModulo = 256;

// The leading decimal digits of `text` as a number; 0 when there are none.
uint64_t leadingNumber(const char* text) {
  // from_chars skips no blanks and leaves this zero alone when it fails, overflow included:
  // "8085x" gives 8085, " 8085" gives 0.
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  std::from_chars(text, end, value);
  return value;
}

const char* childText(const tinyxml2::XMLElement& parent, const char* name) {
  const tinyxml2::XMLElement* child = parent.FirstChildElement(name);
  if (!child) return nullptr;
  return child->GetText();  // an element without text counts as missing
}

// One `server` element as a pool entry; false with `missing` naming the absent child.
bool readServer(const tinyxml2::XMLElement& server, const Section& section,
                ServerAddressFile::Priorities priorities, uint32_t version,
                std::pair<std::string, _service_core_proxyAddr>* out, std::string* missing) {
  const char* host = childText(server, "host");
  if (!host) {
    *missing = std::string(section.name) + "->server->host";
    return false;
  }
  const char* port = childText(server, "port");
  if (!port) {
    *missing = std::string(section.name) + "->server->port";
    return false;
  }
  _service_core_proxyAddr entry;
  entry.type = section.type;
  // A host longer than kServerHostMax is cut, not refused.
  entry.host.assign(host, strnlen(host, kServerHostMax));
  entry.port = static_cast<int>(leadingNumber(port));
  entry.version = version;
  if (priorities == ServerAddressFile::Priorities::kRead) {
    const char* priority = childText(server, "priority");
    // 258 becomes 2, while 256 becomes 0 and then counts as no priority.
    if (priority) entry.priority = static_cast<uint8_t>(leadingNumber(priority) % kPriorityModulo);
  }
  // The key joins the host after the cut with the port's text, so "08085" and "8085" make
  // different keys for the same port number. It must be built before the entry is moved away.
  out->first = entry.host + ":" + port;
  out->second = std::move(entry);
  return true;
}

int readDocument(const tinyxml2::XMLDocument& doc, ServerAddressFile::Priorities priorities,
                 ServerAddressFile::Content* content) {
  // Set before the walk, so a failure with `loaded` true means an absent element, and one with
  // `loaded` false means the document itself was unusable.
  content->loaded = true;
  const tinyxml2::XMLElement& root = *doc.RootElement();
  unsigned version = 0;
  if (root.QueryUnsignedAttribute("version", &version) != tinyxml2::XML_SUCCESS) version = 0;
  content->version = version;
  const uint32_t entryVersion = priorities == ServerAddressFile::Priorities::kIgnore ? version : 0;

  for (const Section& section : kSections) {
    // Looking up by name makes the section order in the document irrelevant; a second section of
    // the same name is not read.
    const tinyxml2::XMLElement* list = root.FirstChildElement(section.name);
    if (!list) {
      content->missing = section.name;
      return kErrServerAddrFileLoad;
    }
    const tinyxml2::XMLElement* server = list->FirstChildElement("server");
    if (!server) {
      content->missing = std::string(section.name) + "->server";
      return kErrServerAddrFileLoad;
    }
    for (; server; server = server->NextSiblingElement("server")) {
      std::pair<std::string, _service_core_proxyAddr> entry;
      if (!readServer(*server, section, priorities, entryVersion, &entry, &content->missing)) {
        return kErrServerAddrFileLoad;
      }
      if (entry.second.priority != 0) content->prioritised[section.type] = true;
      content->entries.push_back(std::move(entry));
    }
  }
  return 0;
}

}  // namespace

int ServerAddressFile::Read(const std::string& path, Priorities priorities, Content* content) {
  *content = Content{};
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
    return kErrServerAddrFileLoad;
  }
  return readDocument(doc, priorities, content);
}

int ServerAddressFile::Parse(const char* text, size_t length, Priorities priorities,
                             Content* content) {
  *content = Content{};
  tinyxml2::XMLDocument doc;
  if (!text || length == 0 || doc.Parse(text, length) != tinyxml2::XML_SUCCESS ||
      !doc.RootElement()) {
    return kErrServerAddrFileLoad;
  }
  return readDocument(doc, priorities, content);
}

int ServerAddressFile::Write(const std::string& path, uint32_t version, const Entries& entries) {
  // Checked before anything is saved, so a file already at `path` keeps its content.
  if (entries.empty()) {
    serphone_log_print(__FILE__, __LINE__,
                       "ProxyAddrMapRandomSelect,m_ServiceCoreProxyAddrMap.size()<=0\n");
    return kErrServerAddrPoolEmpty;
  }
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLDeclaration* declaration =
      doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
  tinyxml2::XMLElement* root = doc.NewElement("ServerAddr");
  // The document owns every node it creates, linked or not, so the early returns need no cleanup.
  if (!declaration || !root) return kErrServerAddrFileCreate;
  doc.InsertEndChild(declaration);
  root->SetAttribute("version", version);

  for (const Section& section : kSections) {
    // A section without matching entries is still written as an empty element, which the readers
    // then reject for having no `server`.
    tinyxml2::XMLElement* list = doc.NewElement(section.name);
    if (!list) return kErrServerAddrFileCreate;
    for (const auto& [key, entry] : entries) {
      if (entry.type != section.type) continue;
      tinyxml2::XMLElement* server = list->InsertNewChildElement("server");
      server->InsertNewChildElement("host")->SetText(entry.host.c_str());
      // The port comes from the number and the key is not used, so leading zeros in the text that
      // was read are gone after writing.
      server->InsertNewChildElement("port")->SetText(entry.port);
      server->InsertNewChildElement("priority")->SetText(static_cast<unsigned>(entry.priority));
    }
    root->InsertEndChild(list);
  }
  doc.InsertEndChild(root);
  return doc.SaveFile(path.c_str(), /*compact=*/false);
}
