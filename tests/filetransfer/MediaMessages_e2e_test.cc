/*
 * Runs ECDevice's media sending and receiving end to end and compares file contents at both ends.
 * The fixture starts a loopback file server, points the device at it through a rewritten address
 * file, and takes the message manager from the device. A test then either sends a body and reads
 * the push that 1002 receives, or has 1002's message pushed and downloads what it names. Callbacks
 * fill plain objects while pumpUntil runs, so a test pumps before it reads a result. Login comes
 * first, and the sending tests also wait for a link id before they upload.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageManager.h"
#include "engine/client/ECProgressDelegate.h"
#include "platform/foundation/Settings.h"
#include "platform/uikit/UIImage.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/GzipFiles.h"
#include "servicecore/source/testsupport/TextFiles.h"
#include "testing/connector/WireClient.h"
#include "testing/fileserver/FileServer.h"
#include "tests/engineclient/EngineClientEndToEnd.h"
#include "tests/filetransfer/FileTransferWorld.h"

// Media messages through the client library: ECDevice's message manager against the real core,
// the loopback connector and the loopback file server. 1001 is the device; 1002 a plain wire
// client whose attachments the file server stores and the connector pushes.

namespace {

using testbed::FileServer;
using testbed::WireClient;

// Both a login and a message completion report success with this value, so the tests compare
// either result with it.
constexpr int kOk = 200;

// Keeps incoming messages in arrival order. A test that pushes two messages can therefore tell
// them apart by index once both have arrived.
class MediaDelegate : public ECDeviceDelegate {
 public:
  void onReceiveMessage(const std::shared_ptr<ECMessage>& message) override {
    messages.push_back(message);
  }
  std::vector<std::shared_ptr<ECMessage>> messages;  // main thread
};

class Progress : public ECProgressDelegate {
 public:
  void setProgress(float progress, const std::shared_ptr<ECMessage>&) override {
    values.push_back(progress);
  }
  std::vector<float> values;  // main thread
};

// Holds the outcome of one asynchronous call. A code of -1 means that the completion has not run
// yet, which is what the waiting loops test. The block captures this object's address, so the
// object must stay where it is until the callback has run, and may be copied after that.
struct Completion {
  int64_t code = -1;
  std::shared_ptr<ECMessage> message;
  ECChatManager::MessageCompletion block() {
    return [this](const ECError& error, const std::shared_ptr<ECMessage>& got) {
      code = error.errorCode;
      message = got;
    };
  }
};

class MediaMessagesEndToEnd : public EngineClientEndToEnd {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the lines below use its connector, server_, and its
    // device, device_.
    EngineClientEndToEnd::SetUp();
    std::filesystem::create_directories(folder_.file("server"));
    FileServer::Options options;
    options.folder = folder_.file("server");
    options.connector = &server_;
    files_ = std::make_unique<FileServer>(options);
    // The device has loaded the fixture's address file: this one also names the file server
    // and its download face.
    WriteTextFile(platform::Folders::caches() + "/config.data",
                  FileServer::AddressXml(1, {server_.port()}, files_->port(), files_->lvsPort()));
    // The switch comes after the new address file is written, and before the message manager is
    // taken or a login starts, so the later steps work with the file server's ports.
    ASSERT_EQ(device_->SwitchServerEvn(false), 0);
    device_->setDelegate(delegate_);
    manager_ = device_->messageManager;
  }

  void TearDown() override {
    // The base is torn down while the file server still runs, and the server goes afterwards. The
    // reverse order would take the server away from a client that is still up.
    EngineClientEndToEnd::TearDown();
    files_.reset();
  }

  std::string makeFile(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    // The pattern depends on the index alone, so a given size gives the same bytes on each run.
    // Byte 0 is 0, byte 1 is 7919 >> 5 = 247, and byte 2 is 494, which is cut to 238. It repeats
    // after 8192 bytes, so it compresses well. The names ending in .jpg or .amr hold this pattern
    // too, not real media.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
    const std::string path = folder_.file(name);
    WriteTextFile(path, bytes);
    return path;
  }

  // Sends `body` to 1002 and waits for the completion.
  Completion send(std::shared_ptr<ECMessageBody> body, std::shared_ptr<Progress> progress = {}) {
    // The completion writes into the local `done`, so the wait has to end before the function
    // returns its copy. EXPECT is used since ASSERT cannot stand in a function that returns a
    // value. After a timeout the code is still -1, and the caller's comparison with kOk fails as
    // well.
    auto message = std::make_shared<ECMessage>("1002", std::move(body));
    Completion done;
    manager_->sendMessage(message, progress, done.block());
    EXPECT_TRUE(pumpUntil([&] { return done.code != -1; }));
    return done;
  }

  // A message of 1002's whose attachment the file server holds at `path`.
  void pushFromPeer(int type, const std::string& path, uint64_t size, const std::string& name) {
    // The message names 1001 as receiver, and the size travels as decimal text. An ASSERT that
    // fails here leaves this helper but not the calling test, which then fails at its wait for the
    // message.
    PushMsgInner message;
    message.set_msgtype(static_cast<uint32_t>(type));
    message.set_msgreceiver("1001");
    message.set_msgfilename(name);
    message.set_msgfileurl(path);
    message.set_msgfilesize(std::to_string(size));
    ASSERT_TRUE(server_.deliverAttachment("1002", message));
  }

  Completion download(const std::shared_ptr<ECMessage>& message, bool thumbnail) {
    // Both kinds of download report through the same completion, and the flag picks the manager's
    // call. The caller sets the body's local path beforehand and reads the download status from
    // the body afterwards.
    Completion done;
    if (thumbnail) {
      manager_->downloadThumbnailMessage(message, {}, done.block());
    } else {
      manager_->downloadMediaMessage(message, {}, done.block());
    }
    EXPECT_TRUE(pumpUntil([&] { return done.code != -1; }));
    return done;
  }

  // Declared before files_ and so destroyed after it: the file server's storage folder lies inside
  // this one.
  platform::test::TemporaryFolder folder_;
  std::unique_ptr<FileServer> files_;
  std::shared_ptr<MediaDelegate> delegate_ = std::make_shared<MediaDelegate>();
  std::shared_ptr<ECMessageManager> manager_;
};

TEST_F(MediaMessagesEndToEnd, SentVoicePictureAndFileArriveAtThePeerAsUploaded) {
  ASSERT_EQ(login("1001"), kOk);
  // The link id, which names an upload's sender, follows the login's completion.
  ASSERT_TRUE(pumpUntil([&] { return !device_->linkerid.empty(); }));
  // The peer is online before the first send, so the pushes are there to be read from its
  // connection.
  WireClient peer(server_.port());
  ASSERT_TRUE(peer.login(kAppKey, kAppToken, "1002"));

  const std::string voice = makeFile("hello.amr", 6000);
  const std::string picture = makeFile("picture.jpg", 3 << 20);
  const std::string notes = makeFile("notes.txt", 200000);
  auto pictureProgress = std::make_shared<Progress>();
  // `file` is a reference to one of the three path strings above, which outlive the array.
  // `pushedType` is the message type the peer should see, and it also selects the special checks
  // for pictures (4) and files (6).
  struct Case {
    std::shared_ptr<ECMessageBody> body;
    std::shared_ptr<Progress> progress;
    const std::string& file;
    int pushedType;
  };
  const Case cases[] = {
      {std::make_shared<ECVoiceMessageBody>(voice, "hello.amr"), nullptr, voice, 2},
      {std::make_shared<ECImageMessageBody>(picture, "picture.jpg"), pictureProgress, picture, 4},
      {std::make_shared<ECFileMessageBody>(notes, "notes.txt"), nullptr, notes, 6},
  };
  for (const Case& c : cases) {
    // Adds the pushed type to a failure message, which would otherwise not tell which of the three
    // cases failed.
    SCOPED_TRACE(c.pushedType);
    const Completion sent = send(c.body, c.progress);
    EXPECT_EQ(sent.code, kOk);
    // Stops before the null message would be dereferenced on the next line.
    ASSERT_TRUE(sent.message);
    EXPECT_EQ(sent.message->messageState, kECMessageStateSendSuccess);

    // One push is taken in each round, after the send has completed, so it belongs to the case at
    // hand.
    const std::optional<MsgLiteInner> push = peer.pushOf(kMsgTypePushMsg);
    ASSERT_TRUE(push);
    PushMsgInner received;
    ASSERT_TRUE(WireClient::parseBody(*push, &received));
    EXPECT_EQ(received.msgsender(), "1001");
    EXPECT_EQ(received.msgtype(), static_cast<uint32_t>(c.pushedType));
    std::string stored = received.msgfileurl();
    if (c.pushedType == 4) {
      // A picture is announced by its thumbnail's address.
      ASSERT_TRUE(stored.size() > 5 && stored.substr(stored.size() - 5) == "_thum") << stored;
      // Cuts the five characters of "_thum", so an address ending in "picture.jpg_thum" becomes
      // one ending in "picture.jpg", the uploaded picture itself. The size test above keeps the
      // subtraction from wrapping on a short address.
      stored.resize(stored.size() - 5);
    }
    // The address ends in the sender's file name, which the receiver shows.
    EXPECT_EQ(std::filesystem::path(stored).filename(), std::filesystem::path(c.file).filename());
    std::string copy = files_->localFile(stored);
    if (c.pushedType == 6) {
      // A file travels compressed.
      const std::string expanded = folder_.file("expanded");
      ASSERT_EQ(serphone_uncompressGz2File(nullptr, copy.c_str(), expanded.c_str()), 0);
      // The stored copy has to differ from the source before it is expanded. Without this check, a
      // file that was stored unchanged would not be told apart from a compressed one so clearly.
      EXPECT_NE(FileTransferWorld::md5OfFile(copy), FileTransferWorld::md5OfFile(c.file));
      copy = expanded;
    }
    EXPECT_EQ(FileTransferWorld::md5OfFile(copy), FileTransferWorld::md5OfFile(c.file));
  }
  // The picture's progress rose to the whole file.
  ASSERT_FALSE(pictureProgress->values.empty());
  // Starts at 1 because each value is compared with the one before it. Equal neighbours are
  // allowed, but a step back is not.
  for (size_t i = 1; i < pictureProgress->values.size(); ++i) {
    EXPECT_GE(pictureProgress->values[i], pictureProgress->values[i - 1]);
  }
  EXPECT_FLOAT_EQ(pictureProgress->values.back(), 1.0f);
}

// A video is announced by its own address; its thumbnail beside it is its first picture as a
// JPEG, made by the file server (the sender uploads none).
TEST_F(MediaMessagesEndToEnd, ASentVideosThumbnailIsItsFirstPicture) {
  ASSERT_EQ(login("1001"), kOk);
  ASSERT_TRUE(pumpUntil([&] { return !device_->linkerid.empty(); }));
  WireClient peer(server_.port());
  ASSERT_TRUE(peer.login(kAppKey, kAppToken, "1002"));
  const std::string clip = folder_.file("clip.mp4");
  const std::string first = folder_.file("first.png");
  // Makes two seconds of a test pattern at 10 frames a second, then writes its first frame as a
  // PNG. PNG is lossless, so that picture is a fair reference for the server's thumbnail. The &&
  // passes a failure of either command on to the status.
  auto made = tessaromedia::test::RunTool(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 2 -pix_fmt yuv420p "
      "-c:v libx264 '" + clip + "' && ffmpeg -v error -y -i '" + clip +
      "' -frames:v 1 '" + first + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_EQ(send(std::make_shared<ECVideoMessageBody>(clip, "clip.mp4")).code, kOk);

  const std::optional<MsgLiteInner> push = peer.pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  PushMsgInner received;
  ASSERT_TRUE(WireClient::parseBody(*push, &received));
  EXPECT_EQ(received.msgtype(), 3u);
  // Unlike a picture's address, this one has no "_thum" to cut off, so it names the stored clip
  // directly.
  const std::string address = received.msgfileurl();
  EXPECT_EQ(std::filesystem::path(address).filename(), "clip.mp4");
  EXPECT_EQ(FileTransferWorld::md5OfFile(files_->localFile(address)),
            FileTransferWorld::md5OfFile(clip));

  httplib::Client lvs("127.0.0.1", files_->lvsPort());
  const httplib::Result thumbnail = lvs.Get(address + "_thum");
  // The result is empty when no reply came at all, so this is checked before the status is read.
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->status, 200);
  auto picture =
      UIImage::imageWithData(std::vector<uint8_t>(thumbnail->body.begin(), thumbnail->body.end()));
  auto expected = UIImage::imageWithContentsOfFile(first);
  ASSERT_TRUE(picture && expected);
  ASSERT_EQ(picture->pixelWidth(), 320);
  ASSERT_EQ(picture->pixelHeight(), 240);
  // Sums the absolute difference of the three low bytes of each pixel; the top byte is left out.
  // The bytes become int before the subtraction, since unsigned values would wrap when b is
  // larger. The sum is divided by 320 * 240 * 3 = 230400 values, so a mean below 8 means a total
  // below 1843200. The pictures cannot be expected to match exactly, because JPEG and the video
  // coding both lose detail.
  double difference = 0;
  for (int64_t y = 0; y < 240; ++y) {
    for (int64_t x = 0; x < 320; ++x) {
      const uint32_t a = picture->pixelAt(x, y);
      const uint32_t b = expected->pixelAt(x, y);
      for (int shift : {0, 8, 16}) {
        difference += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
      }
    }
  }
  EXPECT_LT(difference / (320.0 * 240 * 3), 8) << "mean difference per channel";
  // The video itself still downloads whole.
  const httplib::Result whole = lvs.Get(address);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), std::filesystem::file_size(clip));
}

TEST_F(MediaMessagesEndToEnd, APeersPictureAndFileDownloadByteForByte) {
  const std::string picture = makeFile("peer-picture.jpg", 2 << 20);
  const std::string pictureBytes = ReadTextFile(picture);
  const std::string picturePath = files_->storeFile("peerpicture", pictureBytes);
  const std::string notes = makeFile("peer-notes.txt", 100000);
  const std::string gzipped = folder_.file("peer-notes.gz");
  // The file is stored as gzip because the receiving client expands attachments of type 6. The
  // picture above is stored as it is.
  ASSERT_EQ(serphone_compressFile2Gz(nullptr, notes.c_str(), gzipped.c_str()), 0);
  const std::string notesPath = files_->storeFile("peernotes", ReadTextFile(gzipped));

  ASSERT_EQ(login("1001"), kOk);
  // The picture is pushed first and the file second, which gives the indexes 0 and 1 used below.
  // The picture is announced by its thumbnail's address. The size given for the file is the 100000
  // bytes before compression.
  pushFromPeer(4, picturePath + "_thum", pictureBytes.size(), "peer-picture.jpg");
  pushFromPeer(6, notesPath, 100000, "peer-notes.txt");
  ASSERT_TRUE(pumpUntil([&] { return delegate_->messages.size() >= 2; }));

  // The picture: relative address prefixed with the download server, thumbnail derived.
  const std::shared_ptr<ECMessage> pictureMessage = delegate_->messages[0];
  EXPECT_EQ(pictureMessage->from, "1002");
  // The raw pointer is valid as long as pictureMessage keeps its body. Paths set through it are
  // seen by the download, and the status the download sets is read back through it.
  auto* image = dynamic_cast<ECImageMessageBody*>(pictureMessage->messageBody.get());
  ASSERT_NE(image, nullptr);
  const std::string lvs = "http://127.0.0.1:" + std::to_string(files_->lvsPort());
  EXPECT_EQ(image->remotePath, lvs + picturePath);
  EXPECT_EQ(image->thumbnailRemotePath, lvs + picturePath + "_thum");
  EXPECT_EQ(image->fileLength, static_cast<int64_t>(pictureBytes.size()));
  // The test chooses where the two downloads go; separate paths keep the thumbnail from
  // overwriting the picture.
  image->localPath = folder_.file("got-picture.jpg");
  image->thumbnailLocalPath = folder_.file("got-picture-thumbnail.jpg");
  EXPECT_EQ(download(pictureMessage, /*thumbnail=*/false).code, kOk);
  EXPECT_EQ(image->mediaDownloadStatus, kECMediaDownloadSuccessed);
  EXPECT_EQ(download(pictureMessage, /*thumbnail=*/true).code, kOk);
  EXPECT_EQ(image->thumbnailDownloadStatus, kECMediaDownloadSuccessed);
  EXPECT_EQ(ReadTextFile(image->localPath), pictureBytes);
  EXPECT_EQ(ReadTextFile(image->thumbnailLocalPath), pictureBytes);  // the server's stand-in
  // Collected before the file is downloaded, so exactly two GETs are expected: the picture and
  // then its thumbnail, in the order of the calls above.
  std::vector<std::string> fetched;
  for (const FileServer::Request& request : files_->requests()) {
    if (request.method == "GET") fetched.push_back(request.path);
  }
  EXPECT_EQ(fetched, (std::vector<std::string>{picturePath, picturePath + "_thum"}));

  // The file arrives compressed and is expanded to the sender's bytes.
  const std::shared_ptr<ECMessage> fileMessage = delegate_->messages[1];
  auto* file = dynamic_cast<ECFileMessageBody*>(fileMessage->messageBody.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->messageBodyType(), kECMessageBodyFile);
  EXPECT_EQ(file->remotePath, lvs + notesPath);
  EXPECT_EQ(file->displayName, "peer-notes.txt");
  file->localPath = folder_.file("got-notes.txt");
  EXPECT_EQ(download(fileMessage, /*thumbnail=*/false).code, kOk);
  EXPECT_EQ(FileTransferWorld::md5OfFile(file->localPath), FileTransferWorld::md5OfFile(notes));

  // A file the server no longer holds fails the download.
  image->localPath = folder_.file("gone.jpg");
  // The same message is used again with an address that the server does not hold. Its status was
  // success before, so the failure checked below must come from this download.
  image->remotePath = lvs + "/files/gone";
  const Completion gone = download(pictureMessage, /*thumbnail=*/false);
  // The HTTP status arrives as the completion's code.
  EXPECT_EQ(gone.code, 404);
  EXPECT_EQ(image->mediaDownloadStatus, kECMediaDownloadFailure);
}

TEST_F(MediaMessagesEndToEnd, BuiltInFileServersAreSettings) {
  // The address file's file server refuses; the built-in ones are the loopback file server.
  WriteTextFile(platform::Folders::caches() + "/config.data",
                FileServer::AddressXml(1, {server_.port()}, FileTransferWorld::closedTcpPort(),
                                       files_->lvsPort()));
  ASSERT_EQ(device_->SwitchServerEvn(false), 0);
  platform::Settings::set("engineclient.file_server_1", "127.0.0.1");
  platform::Settings::set("engineclient.file_server_2", "127.0.0.1");
  platform::Settings::set("engineclient.file_server_port", std::to_string(files_->port()));
  // Made while the three settings are in place and before they are cleared, so this is the call
  // that has to pick them up.
  device_->setServiceIp("127.0.0.1", server_.port(), "5.1.8r");
  for (const char* key : {"engineclient.file_server_1", "engineclient.file_server_2",
                          "engineclient.file_server_port"}) {
    // Settings are shared by the process, so they are cleared before the next assertion can end
    // the test and leave them to later ones.
    platform::Settings::clear(key);
  }
  ASSERT_EQ(login("1001"), kOk);
  ASSERT_TRUE(pumpUntil([&] { return !device_->linkerid.empty(); }));
  const std::string voice = makeFile("settings.amr", 3000);
  EXPECT_EQ(send(std::make_shared<ECVoiceMessageBody>(voice, "settings.amr")).code, kOk);
  // One request with the full 3000 bytes shows that the voice file came to the loopback server in
  // one piece, uncompressed.
  ASSERT_EQ(files_->requests().size(), 1u);
  EXPECT_EQ(files_->requests()[0].bodyLength, 3000u);
}

}  // namespace
