/*
 * Checks reading, parsing and writing of the server address file through real files in a temporary
 * folder. Most tests share one sample document whose sections are deliberately out of order and
 * whose values need normalising, so a single read exercises ordering, host cutting and priority
 * reduction. The failure tests look at what is left in the result as well as at the return code.
 * The writing tests read their output back, because what is written is not always the same text,
 * or even loadable.
 */
#include "servicecore/source/ServerAddressFile.h"

#include <gtest/gtest.h>

#include "platform/db/TestFolder.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/testsupport/TextFiles.h"

namespace {

using platform::db::TestFolder;

// An empty `priority` leaves the element out altogether, which gives the sample entries that have
// no priority to read.
std::string server(const std::string& host, const std::string& port,
                   const std::string& priority = "") {
  std::string text = "<server><host>" + host + "</host><port>" + port + "</port>";
  if (!priority.empty()) text += "<priority>" + priority + "</priority>";
  return text + "</server>";
}

// FileServer comes first here but must come last in the result. The connector list has a port with
// a leading zero, a priority above 255, a foreign `note` element between two servers that the walk
// must step over, and a 40-character host to be cut. The LVS and file server entries share one
// address.
const std::string kGoodFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ServerAddr version=\"12\">"
    "<FileServer>" +
    server("127.0.0.1", "8090") +
    "</FileServer>"
    "<Connector>" +
    server("127.0.0.1", "08085", "258") + "<note/>" + server(std::string(40, 'h'), "8086") +
    "</Connector>"
    "<LVS>" +
    server("127.0.0.1", "8090", "1") +
    "</LVS>"
    "</ServerAddr>";

TEST(ServerAddressFile, ReadsTheSectionsInConnectorLvsFileServerOrder) {
  TestFolder folder;
  const std::string path = folder.file("config.data");
  WriteTextFile(path, kGoodFile);

  ServerAddressFile::Content content;
  ASSERT_EQ(ServerAddressFile::Read(path, ServerAddressFile::Priorities::kRead, &content), 0);
  EXPECT_EQ(content.version, 12u);
  // Two connectors, one LVS and one file server; fewer would mean the walk stopped at `note`.
  // Asserted because the lines below index up to 3.
  ASSERT_EQ(content.entries.size(), 4u);

  const auto& first = content.entries[0];
  EXPECT_EQ(first.first, "127.0.0.1:08085");  // the key keeps the port text as written
  EXPECT_EQ(first.second.type, kServerTypeConnector);
  EXPECT_EQ(first.second.port, 8085);
  EXPECT_EQ(first.second.priority, 2);  // 258 kept as 8 bits
  // The start-up mode leaves entries at version 0 although the file says 12; the file's version is
  // only in `content.version`.
  EXPECT_EQ(first.second.version, 0u);

  const auto& longHost = content.entries[1];
  EXPECT_EQ(longHost.second.host, std::string(kServerHostMax, 'h'));
  // The key is built from the cut host, not from the 40 characters in the file.
  EXPECT_EQ(longHost.first, std::string(kServerHostMax, 'h') + ":8086");

  EXPECT_EQ(content.entries[2].second.type, kServerTypeLvs);
  EXPECT_EQ(content.entries[3].second.type, kServerTypeFileServer);
  // The same address as LVS and file server: both entries are read; the pool keeps the later.
  EXPECT_EQ(content.entries[2].first, content.entries[3].first);
  EXPECT_TRUE(content.prioritised[kServerTypeConnector]);
  EXPECT_TRUE(content.prioritised[kServerTypeLvs]);
  // Its only server has no `priority` element, so the flag is never set.
  EXPECT_FALSE(content.prioritised[kServerTypeFileServer]);
}

TEST(ServerAddressFile, ParsesTextAsItReadsFiles) {
  ServerAddressFile::Content content;
  ASSERT_EQ(ServerAddressFile::Parse(kGoodFile.data(), kGoodFile.size(),
                                     ServerAddressFile::Priorities::kRead, &content),
            0);
  EXPECT_EQ(content.entries.size(), 4u);
  // The same `content` still holds four entries from the parse above, so the checks below also
  // show that a failed call clears the earlier result.
  EXPECT_EQ(ServerAddressFile::Parse("", 0, ServerAddressFile::Priorities::kRead, &content),
            kErrServerAddrFileLoad);
  EXPECT_FALSE(content.loaded);
  EXPECT_TRUE(content.entries.empty());
}

TEST(ServerAddressFile, DownloadedFileCarriesItsVersionAndNoPriorities) {
  TestFolder folder;
  const std::string path = folder.file("config.data.tmp");
  WriteTextFile(path, kGoodFile);

  ServerAddressFile::Content content;
  // Success means each section gave at least one entry, so the loop below cannot pass by having
  // nothing to check.
  ASSERT_EQ(ServerAddressFile::Read(path, ServerAddressFile::Priorities::kIgnore, &content), 0);
  for (const auto& [key, entry] : content.entries) {
    SCOPED_TRACE(key);
    EXPECT_EQ(entry.version, 12u);
    // The sample has priorities 258 and 1, so zeros here show that the elements were skipped, not
    // that they were absent.
    EXPECT_EQ(entry.priority, 0);
  }
}

// Each case breaks the document at a later or different point. `entriesBefore` follows from the
// walk order: with LVS broken only the connector has been added, giving 1, and with FileServer
// broken the connector and LVS have, giving 2. The incomplete server itself is never counted.
TEST(ServerAddressFile, NamesTheFirstMissingElement) {
  const std::string connector = "<Connector>" + server("c", "1") + "</Connector>";
  const std::string lvs = "<LVS>" + server("l", "2") + "</LVS>";
  const std::string files = "<FileServer>" + server("f", "3") + "</FileServer>";
  struct Case {
    const char* what;
    std::string text;
    bool loaded;
    std::string missing;
    size_t entriesBefore;
  };
  const Case cases[] = {
      {"not XML", "<ServerAddr version=\"1\"><Connector>", false, "", 0},
      {"no Connector", "<ServerAddr>" + lvs + files + "</ServerAddr>", true, "Connector", 0},
      {"LVS without server", "<ServerAddr>" + connector + "<LVS/>" + files + "</ServerAddr>", true,
       "LVS->server", 1},
      {"server without host",
       "<ServerAddr>" + connector + lvs +
           "<FileServer><server><port>1</port></server>"
           "</FileServer></ServerAddr>",
       true, "FileServer->server->host", 2},
      {"server with an empty port",
       "<ServerAddr>" + connector + "<LVS><server><host>l</host><port/></server></LVS>" + files +
           "</ServerAddr>",
       true, "LVS->server->port", 1},
  };
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("broken.xml");
    WriteTextFile(path, c.text);
    ServerAddressFile::Content content;
    EXPECT_EQ(ServerAddressFile::Read(path, ServerAddressFile::Priorities::kRead, &content),
              kErrServerAddrFileLoad);
    EXPECT_EQ(content.loaded, c.loaded);
    EXPECT_EQ(content.missing, c.missing);
    EXPECT_EQ(content.entries.size(), c.entriesBefore);
  }
  ServerAddressFile::Content content;
  // A file that does not exist gives the same code as a missing element; only `loaded` separates
  // the two.
  EXPECT_EQ(ServerAddressFile::Read(folder.file("absent.xml"), ServerAddressFile::Priorities::kRead,
                                    &content),
            kErrServerAddrFileLoad);
  EXPECT_FALSE(content.loaded);
}

TEST(ServerAddressFile, WritesWhatItReadsWithNumbersNormalised) {
  TestFolder folder;
  const std::string original = folder.file("config.data");
  WriteTextFile(original, kGoodFile);
  ServerAddressFile::Content read;
  ASSERT_EQ(ServerAddressFile::Read(original, ServerAddressFile::Priorities::kRead, &read), 0);

  const std::string written = folder.file("written.xml");
  ASSERT_EQ(ServerAddressFile::Write(written, 12, read.entries), 0);
  const std::string text = ReadTextFile(written);
  // Searching backwards from position 0 can only match at the start, so this demands that the
  // declaration comes first.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("<ServerAddr version=\"12\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<port>8085</port>"), std::string::npos) << text;

  ServerAddressFile::Content again;
  ASSERT_EQ(ServerAddressFile::Read(written, ServerAddressFile::Priorities::kRead, &again), 0);
  ASSERT_EQ(again.entries.size(), read.entries.size());
  EXPECT_EQ(again.entries[0].first, "127.0.0.1:8085");
  EXPECT_EQ(again.entries[0].second.priority, 2);
}

TEST(ServerAddressFile, WritesAnEmptySectionThatDoesNotLoadAgain) {
  TestFolder folder;
  const std::string path = folder.file("config.data");
  // Only a connector and a file server are set up, which leaves LVS as the section with nothing to
  // write.
  _service_core_proxyAddr connector;
  connector.type = kServerTypeConnector;
  connector.host = "127.0.0.1";
  connector.port = 8085;
  _service_core_proxyAddr files = connector;
  files.type = kServerTypeFileServer;
  files.port = 8090;
  ASSERT_EQ(
      ServerAddressFile::Write(path, 3, {{"127.0.0.1:8085", connector}, {"127.0.0.1:8090", files}}),
      0);
  EXPECT_NE(ReadTextFile(path).find("<LVS/>"), std::string::npos);

  ServerAddressFile::Content content;
  EXPECT_EQ(ServerAddressFile::Read(path, ServerAddressFile::Priorities::kRead, &content),
            kErrServerAddrFileLoad);
  // The connector section reads well, then the empty LVS element is found but has no `server`, so
  // the walk ends before the file server.
  EXPECT_EQ(content.missing, "LVS->server");

  // An empty list is turned down before the save, so the file from the first write must survive.
  EXPECT_EQ(ServerAddressFile::Write(path, 3, {}), kErrServerAddrPoolEmpty);
  EXPECT_NE(ReadTextFile(path).find("8085"), std::string::npos);  // left as it was
}

}  // namespace
