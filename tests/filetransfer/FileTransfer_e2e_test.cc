#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/TextFiles.h"
#include "testing/peer/PeerProcess.h"
#include "tests/filetransfer/FileTransferWorld.h"

// Attachments through the engine core's flat interface against the loopback connector and file
// server, with real sockets and files: a 20 MiB picture and a gzipped file from one core to a
// second core in a child process; the type-6 file states during and after an upload; the fault
// knobs of the server (status, non-JSON, statusCode text, cut, short and close-delimited bodies,
// silence on an injected clock, refused connections and the choice of another server); resuming
// both ways; stopping running transfers; interactive uploads one after the other.
//
// Not covered here: the idle-connection pool, which nothing in the engine fills.

namespace {

using namespace std::chrono_literals;
using testbed::FileServer;
using Event = ClientEvents::Event;

constexpr size_t kTwentyMiB = 20 * 1024 * 1024;
constexpr int kPicture = 4;
constexpr int kVoice = 2;
constexpr int kGzippedFile = 6;
constexpr const char* kUploadPath = "/2015-03-26/Corp/kalvendrop/Upload/Attach";
// The second core's record of one download, and how long the test waits for one (a guard).
constexpr const char* kDownloaded = "downloaded";
constexpr std::chrono::seconds kPeerPatience{60};

// The attachment uploads the server has seen, in the order their heads arrived.
std::vector<FileServer::Request> uploadsOf(FileServer& files) {
  std::vector<FileServer::Request> found;
  for (const FileServer::Request& request : files.requests()) {
    if (request.path.find("/Upload/Attach") != std::string::npos) found.push_back(request);
  }
  return found;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', at)) {
    parts.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
  parts.push_back(line.substr(at));
  return parts;
}

// Makes a folder read-only for this process while it lives: mode 0555, and for root, which
// the mode does not stop, the immutable flag.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    if (geteuid() != 0) {
      made_ = chmod(path.c_str(), 0555) == 0;
      return;
    }
    made_ = setImmutable(true);
  }
  ~ReadOnlyFolder() {
    if (!made_) return;
    if (geteuid() != 0) {
      chmod(path_.c_str(), 0755);
    } else {
      setImmutable(false);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool made() const { return made_; }

 private:
  bool setImmutable(bool on) {
    const int descriptor = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) return false;
    int flags = 0;
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(descriptor);
    return done;
  }

  const std::string path_;
  bool made_ = false;
};

// The names of this process's threads.
std::multiset<std::string> threadNames() {
  std::multiset<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = ReadTextFile(entry.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  return names;
}

class FileTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<FileTransferWorld>();
    FileTransferWorld::Setup setup;
    configure(setup);
    ASSERT_TRUE(world_->start(setup));
    ASSERT_EQ(world_->login("1001"), 200);
  }
  void TearDown() override { world_.reset(); }
  virtual void configure(FileTransferWorld::Setup&) {}

  FileServer& files() { return *world_->files; }
  ClientEvents& events() { return world_->events; }
  std::string lvsUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(files().lvsPort()) + path;
  }

  std::unique_ptr<FileTransferWorld> world_;
};

TEST_F(FileTransfer, APictureAndAGzippedFileReachASecondCoreWhole) {
  // 1002 runs its own core in a child process with its own copy of the address file.
  const std::string peerAddressFile = world_->folder.file("peer-config.data");
  WriteTextFile(peerAddressFile, ReadTextFile(world_->addressFile));
  testbed::PeerProcess peer({PALVOR_FILETRANSFER_PEER, peerAddressFile, world_->folder.path(), "2"},
                            {}, nullptr);
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(peer.awaitStep("ready", kPeerPatience));

  const std::string picture = world_->makeFile("picture.jpg", kTwentyMiB);
  const unsigned int pictureNo = world_->send(picture, kPicture);
  ASSERT_NE(pictureNo, 0u);
  const Event sent = world_->awaitUpload(pictureNo);
  EXPECT_EQ(sent.reason, 0);
  EXPECT_EQ(sent.number, kTwentyMiB);
  // Progress rises chunk by chunk to the file's length.
  int64_t last = -1;
  for (const Event& progress : events().of(ClientEvents::kOnProgressReport)) {
    if (progress.clientNo != pictureNo) continue;
    EXPECT_GT(progress.reason, last);
    EXPECT_EQ(progress.number, kTwentyMiB);
    last = progress.reason;
  }
  EXPECT_EQ(last, static_cast<int64_t>(kTwentyMiB));

  // Each download is a record "downloaded" of result, MD5, message type and push JSON.
  ASSERT_TRUE(peer.awaitRecord(kDownloaded, "", 1, kPeerPatience));
  const std::string pictureLine = peer.texts(kDownloaded)[0];
  const std::vector<std::string> got = fields(pictureLine);
  ASSERT_EQ(got.size(), 4u) << pictureLine;
  EXPECT_EQ(got[0], "0");
  EXPECT_EQ(got[1], FileTransferWorld::md5OfFile(picture));
  EXPECT_EQ(got[2], "4");
  EXPECT_NE(got[3].find("\"msgFileUrl\":\"/files/"), std::string::npos) << got[3];
  EXPECT_NE(got[3].find("\"msgSender\":\"1001\""), std::string::npos);
  EXPECT_NE(got[3].find("\"msgFileSize\":\"" + std::to_string(kTwentyMiB) + "\""),
            std::string::npos);

  // A type-6 file travels compressed and reaches 1002 expanded to its own bytes.
  const std::string text = world_->makeFile("notes.txt", 1 << 20, /*compressible=*/true);
  const std::string textMd5 = FileTransferWorld::md5OfFile(text);
  const unsigned int textNo = world_->send(text, kGzippedFile);
  EXPECT_EQ(world_->awaitUpload(textNo).reason, 0);
  ASSERT_TRUE(peer.awaitRecord(kDownloaded, "", 2, kPeerPatience));
  const std::string textLine = peer.texts(kDownloaded)[1];
  const std::vector<std::string> expanded = fields(textLine);
  ASSERT_EQ(expanded.size(), 4u) << textLine;
  EXPECT_EQ(expanded[0], "0");
  EXPECT_EQ(expanded[1], textMd5);
  EXPECT_EQ(expanded[2], "6");
  EXPECT_EQ(FileTransferWorld::md5OfFile(text), textMd5);
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(FileTransfer, GzippedFileTravelsCompressedAndIsPutBackAfterTheUpload) {
  const std::string path = world_->makeFile("report.txt", 300000, /*compressible=*/true);
  const std::string original = ReadTextFile(path);
  FileServer::Fault hold;
  hold.pauseMs = FileServer::kHold;
  files().setFault(kUploadPath, hold);
  const unsigned int clientNo = world_->send(path, kGzippedFile);
  ASSERT_NE(clientNo, 0u);
  ASSERT_TRUE(files().waitForRequests("/Upload/Attach", 1));

  // While the upload runs the name holds the gzip file and the backup the original.
  EXPECT_EQ(ReadTextFile(path).substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(ReadTextFile(path + ".ecbak"), original);
  files().release();
  EXPECT_EQ(world_->awaitUpload(clientNo).reason, 0);
  EXPECT_EQ(ReadTextFile(path), original);
  EXPECT_FALSE(std::filesystem::exists(path + ".ecbak"));

  const auto uploads = uploadsOf(files());
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].kvdParams.at("msgType"), "6");
  const std::string stored = files().localFile("/files/" + uploads[0].query.at("token"));
  EXPECT_EQ(std::system(("gzip -t " + stored).c_str()), 0);
}

TEST_F(FileTransfer, FileThatCannotBeMovedAsideGoesOutUnchangedAsType7) {
  const std::string path = world_->makeFile("stuck.txt", 5000, /*compressible=*/true);
  // A folder standing under the backup name makes the rename fail for any user.
  std::filesystem::create_directories(path + ".ecbak/keep");
  const unsigned int clientNo = world_->send(path, kGzippedFile);
  EXPECT_EQ(world_->awaitUpload(clientNo).reason, 0);
  const auto uploads = uploadsOf(files());
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].kvdParams.at("msgType"), "7");
  EXPECT_EQ(ReadTextFile(files().localFile("/files/" + uploads[0].query.at("token"))),
            ReadTextFile(path));
}

TEST_F(FileTransfer, FileInAReadOnlyFolderGoesOutUnchangedAsType7) {
  const std::string folder = world_->folder.file("readonly");
  std::filesystem::create_directories(folder);
  WriteTextFile(folder + "/a.txt", "read-only folder");
  // Root renames in a read-only folder: for root the folder is made immutable instead.
  ReadOnlyFolder readOnly(folder);
  if (!readOnly.made()) GTEST_SKIP() << "this file system cannot make the folder read-only";
  const unsigned int clientNo = world_->send(folder + "/a.txt", kGzippedFile);
  EXPECT_EQ(world_->awaitUpload(clientNo).reason, 0);
  const auto uploads = uploadsOf(files());
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].kvdParams.at("msgType"), "7");
  EXPECT_EQ(ReadTextFile(folder + "/a.txt"), "read-only folder");
}

TEST_F(FileTransfer, ResumesFromAnOffsetBothWays) {
  const std::string path = world_->makeFile("resume.bin", 5000);
  const std::string whole = ReadTextFile(path);
  const std::string uuid = FileTransferWorld::newUuid();
  files().storeFile(uuid, whole.substr(0, 1000));  // what an earlier, cut-off upload left
  const unsigned int up = world_->send(path, kPicture, "1002", 1000, nullptr, uuid);
  const Event sent = world_->awaitUpload(up);
  EXPECT_EQ(sent.reason, 0);
  EXPECT_EQ(sent.number, 5000u);
  const auto uploads = uploadsOf(files());
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads.back().headers.at("range"), "bytes=1000-5000/5000");
  EXPECT_EQ(uploads.back().bodyLength, 4000u);
  EXPECT_EQ(ReadTextFile(files().localFile("/files/" + uuid)), whole);

  const std::string local = world_->folder.file("partial.bin");
  WriteTextFile(local, whole.substr(0, 1000));
  const unsigned int down = world_->download(lvsUrl("/files/" + uuid), local, kPicture, 1000);
  const Event fetched = world_->awaitDownload(down);
  EXPECT_EQ(fetched.reason, 0);
  EXPECT_EQ(fetched.number, 5000u);
  EXPECT_EQ(ReadTextFile(local), whole);
  const auto requests = files().requests();
  EXPECT_EQ(requests.back().face, "lvs");
  EXPECT_EQ(requests.back().headers.at("range"), "bytes=1000-");
}

TEST_F(FileTransfer, StopTransfersEndsRunningTransfersAndUnInitializeLeavesNoWorker) {
  const std::string big = world_->makeFile("big.bin", kTwentyMiB);
  const std::string stored = files().storeFile("big", ReadTextFile(big));
  FileServer::Fault hold;
  hold.pauseMs = FileServer::kHold;
  files().setFault(kUploadPath, hold);
  files().setFault(stored, hold);

  const unsigned int up = world_->send(big, kPicture);
  const unsigned int down =
      world_->download(lvsUrl(stored), world_->folder.file("down.bin"), kPicture);
  ASSERT_TRUE(events().await(ClientEvents::kOnProgressReport,
                             [&](const Event& e) { return e.clientNo == up; }));
  ASSERT_TRUE(events().await(ClientEvents::kOnProgressReport,
                             [&](const Event& e) { return e.clientNo == down; }));

  serphone_core_instance()->fileClient().StopTransfers();
  EXPECT_EQ(world_->awaitUpload(up).reason, kErrFileClientStopped);
  EXPECT_EQ(world_->awaitDownload(down).reason, kErrFileClientStopped);
  // A stopped client starts nothing more.
  int started = 0;
  world_->send(big, kPicture, "1002", 0, &started);
  EXPECT_EQ(started, kErrFileClientStopped);

  ASSERT_EQ(unInitialize(), 0);
  const auto names = threadNames();
  for (const char* worker : {"UploadFile", "DownloadFile", "CheckNetStat", "UploadLogFile"}) {
    EXPECT_EQ(names.count(worker), 0u) << worker;
  }
  files().release();
}

TEST_F(FileTransfer, VoiceUploadsGoOneAfterTheOtherOverOneConnectionWhileAPictureRuns) {
  FileServer::Fault hold;
  hold.pauseMs = FileServer::kHold;
  files().setFault(kUploadPath, hold);
  const std::string first = world_->makeFile("first.amr", 200000);
  const std::string second = world_->makeFile("second.amr", 200000);
  const std::string picture = world_->makeFile("meanwhile.jpg", 200000);
  const unsigned int firstNo = world_->send(first, kVoice);
  ASSERT_TRUE(files().waitForRequests("/Upload/Attach", 1));
  const unsigned int secondNo = world_->send(second, kVoice);
  const unsigned int pictureNo = world_->send(picture, kPicture);
  // The picture starts while the first voice upload is held; the second voice waits its turn.
  ASSERT_TRUE(files().waitForRequests("/Upload/Attach", 2));
  files().clearFaults();
  files().release();
  for (unsigned int clientNo : {firstNo, secondNo, pictureNo}) {
    EXPECT_EQ(world_->awaitUpload(clientNo).reason, 0);
  }

  const auto uploads = uploadsOf(files());
  ASSERT_EQ(uploads.size(), 3u);
  const FileServer::Request& a = uploads[0];
  const FileServer::Request& picked = uploads[1];
  const FileServer::Request& b = uploads[2];
  EXPECT_EQ(a.kvdParams.at("msgType"), "2");
  EXPECT_EQ(picked.kvdParams.at("msgType"), "4");
  EXPECT_EQ(b.kvdParams.at("msgType"), "2");
  EXPECT_LT(picked.headSeq, a.doneSeq);
  EXPECT_GT(b.headSeq, a.doneSeq);
  EXPECT_EQ(b.connection, a.connection);  // the kept connection carried both
  EXPECT_NE(picked.connection, a.connection);
}

TEST_F(FileTransfer, BadStartsAreRefusedAtOnceWithoutAnEvent) {
  const std::string path = world_->makeFile("ok.jpg", 100);
  const std::string link = world_->connector->tokenOf("1001");
  struct Case {
    const char* what;
    const char* fileurl;
    const char* uuid;
    const char* fileName;
    const char* msgDomain;
    int mcmType;
    const char* receiver;
  };
  const std::string longName = "/" + std::string(600, 'n');
  const std::string tooLongDomain(512, 'd');
  // Each within its own limit, together over the description's 765 bytes.
  const std::string longDomain(511, 'd');
  const std::string longReceiver(127, 'r');
  const Case cases[] = {
      {"no upload name", nullptr, "", path.c_str(), "", 1, "1002"},
      {"no file", nullptr, "u1", "", "", 1, "1002"},
      {"no receiver", nullptr, "u1", path.c_str(), "", 1, ""},
      {"kind 0", nullptr, "u1", path.c_str(), "", 0, "1002"},
      {"kind 4", nullptr, "u1", path.c_str(), "", 4, "1002"},
      {"another scheme", "ftp://127.0.0.1:21/x", "u1", path.c_str(), "", 1, "1002"},
      {"a line break in the URL", "/x\r\nX-Evil:1", "u1", path.c_str(), "", 1, "1002"},
      {"a file name that does not fit", nullptr, "u1", longName.c_str(), "", 1, "1002"},
      {"user data that does not fit", nullptr, "u1", path.c_str(), tooLongDomain.c_str(), 1,
       "1002"},
      {"a description over its limit", nullptr, "u1", path.c_str(), longDomain.c_str(), 1,
       longReceiver.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned int clientNo = 0;
    EXPECT_EQ(sendMediaMessage(&clientNo, c.fileurl, c.uuid, "kalvendrop", "qmw580", c.fileName,
                               c.receiver, c.msgDomain, kPicture, 0, c.mcmType, link.c_str()),
              kErrFileClientInvalidArgument);
  }
  unsigned int clientNo = 0;
  EXPECT_EQ(downloadMediaMessage(&clientNo, "", "123", path.c_str(), 0, kPicture),
            kErrFileClientInvalidArgument);
  FileClient& client = serphone_core_instance()->fileClient();
  EXPECT_EQ(client.AsynCheckNetStat(&clientNo, 2, "", "127.0.0.1", 9, 0, 0, 100, 10),
            kErrFileClientInvalidArgument);
  EXPECT_EQ(client.AsynCheckNetStat(&clientNo, 2, "", "127.0.0.1", 9, 0, 4, 0, 10),
            kErrFileClientInvalidArgument);

  // A resume offset at the file's end ends the transfer before any connection.
  EXPECT_EQ(world_->awaitUpload(world_->send(path, kPicture, "1002", 100)).reason,
            kErrFileClientResumeOffset);
  ASSERT_TRUE(client.awaitNoTransfersForTest(30s));
  EXPECT_TRUE(uploadsOf(files()).empty());
  EXPECT_EQ(events().of(ClientEvents::kOnUploadFile).size(), 1u);
}

// --- Faults of the server, on an injected clock

class FileTransferFaults : public FileTransfer {
 protected:
  void configure(FileTransferWorld::Setup& setup) override { setup.manualClock = true; }
};

TEST_F(FileTransferFaults, EachFaultEndsTheTransferWithItsCode) {
  const std::string content = std::string(300000, 'c') + "end";
  struct Case {
    const char* what;
    bool upload;
    FileServer::Fault fault;
    bool plainFace;  // download from the file server's own face
    int result;
    bool wholeFile;
  };
  auto fault = [](auto set) {
    FileServer::Fault f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"no such file", false, {}, false, 404, false},
      {"status 500", true, fault([](auto& f) { f.status = 500; }), false,
       kErrFileClientUploadStatus, false},
      {"body not JSON", true, fault([](auto& f) { f.body = "<html>busy</html>"; }), false,
       kErrFileClientReplyNotJson, false},
      {"statusCode error", true, fault([](auto& f) { f.body = R"({"statusCode":"error"})"; }),
       false, kErrFileClientReplyNotJson, false},
      {"cut mid-body", false, fault([](auto& f) { f.cutAfter = 100000; }), false,
       kErrFileClientStalled, false},
      {"body shorter than its length", false, fault([](auto& f) { f.extraLength = 10; }), false,
       kErrFileClientStalled, false},
      {"length by the close", false, fault([](auto& f) { f.noContentLength = true; }), true, 0,
       true},
  };
  const std::string source = world_->makeFile("source.bin", content.size());
  WriteTextFile(source, content);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "f" + std::to_string(index++);
    const std::string stored = files().storeFile(name, content);
    const std::string local = world_->folder.file(name);
    if (c.upload) {
      files().setFault(kUploadPath, c.fault);
      EXPECT_EQ(world_->awaitUpload(world_->send(source, kPicture)).reason, c.result);
    } else {
      files().setFault(stored, c.fault);
      const std::string path = c.what == std::string("no such file") ? "/files/none" : stored;
      const std::string url =
          c.plainFace ? "http://127.0.0.1:" + std::to_string(files().port()) + path : lvsUrl(path);
      EXPECT_EQ(world_->awaitDownload(world_->download(url, local, kPicture)).reason, c.result);
      if (c.wholeFile) {
        EXPECT_EQ(ReadTextFile(local), content);
      }
    }
    files().clearFaults();
  }
}

// Only time passing counts: a wall clock set forward or back meanwhile neither ends the download
// early nor holds it.
TEST_F(FileTransferFaults, SilentServerEndsADownloadAtTheStallLimitOnly) {
  const std::string stored = files().storeFile("quiet", std::string(1000, 'q'));
  FileServer::Fault silence;
  silence.silenceAfterHead = true;
  files().setFault(stored, silence);
  const std::chrono::milliseconds limit(FileClient::kStallLimitMs);
  int n = 0;
  for (const std::chrono::milliseconds wallStep : {0 * limit, 10 * limit, -10 * limit}) {
    SCOPED_TRACE(wallStep.count());
    const unsigned int clientNo = world_->download(
        lvsUrl(stored), world_->folder.file("quiet" + std::to_string(++n)), kPicture);
    ASSERT_TRUE(files().waitForRequests(stored, n));
    // The worker sets its stall clock once the head is in; then the wall clock is set, and time
    // is moved on until the worker gives up.
    Event end;
    bool set = false;
    int advanced = 0;
    while (!events().await(
               ClientEvents::kOnDownloadFile,
               [&](const Event& e) { return e.clientNo == clientNo; }, &end, 1s) &&
           advanced < 10) {
      if (!set) {
        world_->clock.stepWallClock(wallStep);
        set = true;
        continue;
      }
      world_->clock.advance(limit);
      ++advanced;
    }
    EXPECT_EQ(end.reason, kErrFileClientStalled);
    EXPECT_GE(advanced, 1);  // never before the clock passed the limit
  }
  files().release();
}

// --- Refused connections move to another server

class FileTransferRotation : public FileTransfer {
 protected:
  void configure(FileTransferWorld::Setup& setup) override {
    deadPort_ = FileTransferWorld::closedTcpPort();
    deadLvsPort_ = FileTransferWorld::closedTcpPort();
    while (deadLvsPort_ == deadPort_) deadLvsPort_ = FileTransferWorld::closedTcpPort();
    // Two file servers and two LVS servers, one of each refusing: the first draw of each choice
    // takes the refusing one, the next draw the live one.
    const std::string live = std::to_string(world_->files->port());
    const std::string liveLvs = std::to_string(world_->files->lvsPort());
    const std::string dead = std::to_string(deadPort_);
    const std::string deadLvs = std::to_string(deadLvsPort_);
    auto server = [](const std::string& port) {
      return "<server><host>127.0.0.1</host><port>" + port + "</port></server>";
    };
    setup.addressXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"1\">"
        "<Connector>" +
        server(std::to_string(world_->connector->port())) + "</Connector><LVS>" + server(deadLvs) +
        server(liveLvs) + "</LVS><FileServer>" + server(dead) + server(live) +
        "</FileServer></ServerAddr>";
    const bool deadFirst = "127.0.0.1:" + dead < "127.0.0.1:" + live;
    const bool deadLvsFirst = "127.0.0.1:" + deadLvs < "127.0.0.1:" + liveLvs;
    // Draw order at start: connector (1 entry), LVS, file server; then the choices after
    // failures, file server first in these tests.
    draws_ = {deadLvsFirst ? 1 : 2, deadFirst ? 1 : 2, deadFirst ? 2 : 1, deadLvsFirst ? 2 : 1};
    setup.randomDraw = [this](int n) {
      if (n == 1 || draws_.empty()) return 1;
      const int next = draws_.front();
      draws_.erase(draws_.begin());
      return next;
    };
  }

  int deadPort_ = 0;
  int deadLvsPort_ = 0;
  std::vector<int> draws_;
};

TEST_F(FileTransferRotation, RefusedServersAreLeftForTheNextOnes) {
  SerphoneCore* core = serphone_core_instance();
  ASSERT_EQ(core->fileServerAddr().port, deadPort_);
  const std::string path = world_->makeFile("rotate.jpg", 1000);
  EXPECT_EQ(world_->awaitUpload(world_->send(path, kPicture)).reason, kErrFileClientConnectFailed);
  EXPECT_EQ(core->fileServerAddr().port, world_->files->port());
  EXPECT_EQ(world_->awaitUpload(world_->send(path, kPicture)).reason, 0);

  // A download by path goes to the LVS server; refused, the core chooses another and tells the
  // client library so before it reports the download's end.
  ASSERT_EQ(core->lvsAddr().port, deadLvsPort_);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> order;  // Guarded by lock.
  events().setListener([&](const Event& e) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (e.slot == ClientEvents::kOnChoiceLvsIP) order.push_back("lvs " + e.text);
      if (e.slot == ClientEvents::kOnDownloadFile) {
        order.push_back("end " + std::to_string(e.reason));
      }
    }
    changed.notify_all();
  });
  const std::string stored = world_->files->storeFile("rotated", "bytes");
  world_->download(stored, world_->folder.file("r"), kPicture);
  {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(changed.wait_for(hold, 30s, [&] { return order.size() >= 2; }));
    const std::vector<std::string> expected = {
        "lvs 127.0.0.1:" + std::to_string(world_->files->lvsPort()),
        "end " + std::to_string(kErrFileClientConnectFailed)};
    EXPECT_EQ(order, expected);
  }
  events().setListener(nullptr);
  EXPECT_EQ(
      world_->awaitDownload(world_->download(stored, world_->folder.file("r2"), kPicture)).reason,
      0);
}

}  // namespace
