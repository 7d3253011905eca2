/*
 * Pushes server orders to a logged-in core and checks what the core then sends, stores and
 * deletes. A test calls begin(), which builds the world, lets prepare() adjust its setup, starts
 * it and logs 1001 in. It then pushes an order through the connector and waits for an event, a
 * request or a finished transfer before it looks at files or values. The core works on its own
 * threads, so each of these waits matters. The tests on the manual clock also step the request
 * thread one cycle at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedResult.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedTest.pb.h"
#include "servicecore/source/ECprotobuf/login/IpUpdate.pb.h"
#include "servicecore/source/ECprotobuf/login/LogUpload.pb.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/TextFiles.h"
#include "testing/connector/WireClient.h"
#include "testing/fileserver/UdpEcho.h"
#include "tests/filetransfer/FileTransferWorld.h"

// The server's orders pushed over the connector and carried out by the core with its file
// client: the log upload (at once, at a deadline on an injected clock, or once on WIFI), the
// server-address file update with its relogin at the new connector, and the speed test (each
// result as a type-5 request, or the pool's results as one gzipped file uploaded on WIFI).

namespace {

using namespace std::chrono_literals;
using testbed::ConnectorServer;
using testbed::FileServer;
using testbed::UdpEcho;
using Event = ClientEvents::Event;

constexpr const char* kLogPath = "/2015-03-26/Corp/kalvendrop/Upload/Log";

// The bytes `gzip -dc` reads from `path` (the program, not the core's helper).
std::string gunzip(const std::string& path) {
  // The plain copy is written beside the archive. A failed command returns a text that matches no
  // expected log, so the caller's comparison fails.
  const std::string out = path + ".plain";
  if (std::system(("gzip -dc " + path + " > " + out).c_str()) != 0) return "(gzip failed)";
  return ReadTextFile(out);
}

class ServerOrders : public ::testing::Test {
 protected:
  void begin(FileTransferWorld::Setup setup = {}) {
    // The world exists before prepare() runs, because an override may need its ports. The setup is
    // a copy that prepare() changes by reference, and start() must come after those changes.
    world_ = std::make_unique<FileTransferWorld>();
    prepare(setup);
    ASSERT_TRUE(world_->start(setup));
    ASSERT_EQ(world_->login("1001"), 200);
  }
  virtual void prepare(FileTransferWorld::Setup&) {}
  void TearDown() override { world_.reset(); }

  // The client library's part of a log order: it applies the server's values with setLogInfo,
  // its core log and second log file in its documents folder.
  void applyLogOrdersLikeTheClientLibrary() {
    sdkLog_ = world_->folder.file("sdk2015v5.1.7.log");
    exceptionLog_ = world_->folder.file("exception.log");
    // Fixed content, so that the uploaded copy can be recognised after it is unpacked.
    WriteTextFile(exceptionLog_, "exception trace\n");
    setLogInfo(true, sdkLog_.c_str(), 1, exceptionLog_.c_str(), "", -1, -1);
    // The event's text holds two numbers with a comma between them. For "1,30", atoi stops at the
    // comma and gives 1, and atoll starts behind it and gives 30. Events of other kinds are passed
    // over.
    world_->events.setListener([this](const Event& e) {
      if (e.slot != ClientEvents::kOnReceiveServerEnableTrace) return;
      const size_t comma = e.text.find(',');
      setLogInfo(e.reason != 0, sdkLog_.c_str(), static_cast<int>(e.number), exceptionLog_.c_str(),
                 "", std::atoi(e.text.c_str()), std::atoll(e.text.c_str() + comma + 1));
    });
  }

  void pushLogOrder(uint32_t enable, uint32_t policy, std::optional<uint32_t> minutes) {
    LogUploadInner order;
    order.set_enablelog(enable);
    order.set_level(3);
    order.set_policy(policy);
    // Without minutes the field stays unset, which is different on the wire from a timeout of 0.
    if (minutes) order.set_timeout(*minutes);
    ASSERT_TRUE(world_->connector->push("1001", kMsgTypeLogUpload, order));
  }

  // Waits until the core's request thread has run a whole cycle (and its keep-alive checks).
  void runOneTick() {
    ManualCoreClock& clock = world_->clock;
    // The thread must be asleep before it is woken, and the count is read before the wake. If 5
    // waits have begun, the sixth can begin only after the woken thread has gone through its
    // cycle, so waiting for 6 proves that the cycle is complete.
    ASSERT_TRUE(clock.awaitSleeping(WakeupPipe::kRequest));
    const int cycles = clock.waitsBegun(WakeupPipe::kRequest);
    clock.wake(WakeupPipe::kRequest);
    ASSERT_TRUE(clock.awaitWaitsBegun(WakeupPipe::kRequest, cycles + 1));
  }

  // Waits until the response thread has finished with what it was handling (a pushed order,
  // its event and the core's action on it).
  void awaitOrderHandled() { ASSERT_TRUE(world_->clock.awaitSleeping(WakeupPipe::kResponse)); }

  std::unique_ptr<FileTransferWorld> world_;
  std::string sdkLog_;
  std::string exceptionLog_;
};

TEST_F(ServerOrders, LogOrderUploadsTheLogsAsGzipAndKeepsThemUntilTheUploadSucceeds) {
  begin();
  applyLogOrdersLikeTheClientLibrary();
  FileServer& files = *world_->files;
  // The fault holds the uploads open until release(), which gives the test time to look at the
  // files that a finished upload removes.
  FileServer::Fault hold;
  hold.pauseMs = FileServer::kHold;
  files.setFault(kLogPath, hold);
  pushLogOrder(/*enable=*/0, /*policy=*/1, std::nullopt);
  // Two requests are awaited, one for each of the two log files.
  ASSERT_TRUE(files.waitForRequests("/Upload/Log", 2));

  // While the uploads run, the logs and their gzip copies are both there.
  const std::string sdk = ReadTextFile(sdkLog_);
  EXPECT_FALSE(sdk.empty());
  EXPECT_TRUE(std::filesystem::exists(sdkLog_ + ".gz"));
  EXPECT_TRUE(std::filesystem::exists(exceptionLog_));
  files.release();
  ASSERT_TRUE(world_->events.awaitCount(ClientEvents::kOnUploadLogFile, 2));
  for (const Event& end : world_->events.of(ClientEvents::kOnUploadLogFile)) {
    EXPECT_EQ(end.reason, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(sdkLog_));
  EXPECT_FALSE(std::filesystem::exists(exceptionLog_));

  // The two uploads may arrive in either order, so both lists are sorted before they are compared.
  std::vector<std::string> uploaded;
  for (const std::string& file : files.logUploads()) uploaded.push_back(gunzip(file));
  std::sort(uploaded.begin(), uploaded.end());
  std::vector<std::string> expected = {sdk, "exception trace\n"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(uploaded, expected);
  // The client library was told to switch its log off after each upload.
  EXPECT_EQ(world_->events.of(ClientEvents::kOnReceiveServerEnableTrace).back().reason, 0);
}

class ServerOrdersOnAClock : public ServerOrders {
 protected:
  void prepare(FileTransferWorld::Setup& setup) override { setup.manualClock = true; }
};

TEST_F(ServerOrdersOnAClock, LogsAreUploadedAtTheFirstTickAfterTheirDeadline) {
  begin();
  applyLogOrdersLikeTheClientLibrary();
  // The manual clock stands still until it is advanced, so the deadline can be checked exactly: 30
  // minutes are 1800 seconds after this moment.
  const int64_t now = world_->clock.now();
  pushLogOrder(/*enable=*/1, /*policy=*/1, /*minutes=*/30);
  ASSERT_TRUE(world_->events.await(ClientEvents::kOnReceiveServerEnableTrace,
                                   [](const Event& e) { return e.reason == 1; }));
  // The event shows that the order has arrived, but the handling may still be going on. The stamp
  // is read after the response thread is asleep again.
  awaitOrderHandled();
  CoreProcessValues& values = CoreProcessValues::shared();
  EXPECT_EQ(values.g_LogUploadTimeOutStamp.load(), now + 1800);

  // One second short of the deadline, so a full cycle has to leave both the logs and the stamp
  // alone.
  world_->clock.advance(1799s);
  runOneTick();
  EXPECT_TRUE(world_->files->logUploads().empty());
  EXPECT_EQ(values.g_LogUploadTimeOutStamp.load(), now + 1800);

  // Brings the clock to now + 1801, one second past the deadline. The next cycle clears the stamp
  // to -1 and uploads both logs.
  world_->clock.advance(2s);
  runOneTick();
  EXPECT_EQ(values.g_LogUploadTimeOutStamp.load(), -1);
  ASSERT_TRUE(world_->events.awaitCount(ClientEvents::kOnUploadLogFile, 2));
  EXPECT_EQ(world_->files->logUploads().size(), 2u);
}

TEST_F(ServerOrdersOnAClock, PolicyTwoWaitsForWifi) {
  begin();
  applyLogOrdersLikeTheClientLibrary();
  pushLogOrder(/*enable=*/0, /*policy=*/2, std::nullopt);
  ASSERT_TRUE(world_->events.await(ClientEvents::kOnReceiveServerEnableTrace,
                                   [](const Event& e) { return e.reason == 0; }));
  awaitOrderHandled();
  CoreProcessValues& values = CoreProcessValues::shared();
  // Two whole cycles pass without an upload, which shows that the order is held back and not
  // merely late.
  runOneTick();
  runOneTick();
  EXPECT_EQ(values.g_LogUploadPolicy.load(), 2);  // still waiting on 3G
  EXPECT_TRUE(world_->files->logUploads().empty());

  // Network type 1 is WIFI. The policy is taken up in the next cycle and reset to -1, so the order
  // is carried out once.
  setNetworkType(1, 0, "127.0.0.1", "wifi-1", false);
  runOneTick();
  EXPECT_EQ(values.g_LogUploadPolicy.load(), -1);
  ASSERT_TRUE(world_->events.awaitCount(ClientEvents::kOnUploadLogFile, 2));
  EXPECT_EQ(world_->files->logUploads().size(), 2u);
}

TEST_F(ServerOrders, IpUpdateInstallsTheNewAddressFileAndRelogsAtTheNewConnector) {
  begin();
  // A second connector that knows the same application and account, so the login can succeed there
  // as it did at the first.
  ConnectorServer next;
  next.addApplication(FileTransferWorld::kAppId, FileTransferWorld::kAppToken);
  next.addAccount("1001");
  FileServer& files = *world_->files;
  const std::string before = ReadTextFile(world_->addressFile);
  // The new file has version 9, the same as the order below, and lists the second connector alone.
  // A login there can only come from the new file.
  const std::string newer = FileServer::AddressXml(9, {next.port()}, files.port(), files.lvsPort());
  files.setAddressFile(newer);

  IpUpdateInner update;
  update.set_version(9);
  update.set_policy(1);
  update.set_url("http://127.0.0.1:" + std::to_string(files.port()) +
                 "/2015-03-26/Corp/kalvendrop/Download/Attach");
  ASSERT_TRUE(world_->connector->push("1001", kMsgTypeIpUpdate, update));
  // The relogin is the last step to be awaited, so the installed file and its backup are read
  // after it.
  ASSERT_TRUE(next.waitFor([&] { return next.isOnline("1001"); }));

  EXPECT_EQ(ReadTextFile(world_->addressFile), newer);
  EXPECT_EQ(ReadTextFile(world_->addressFile + ".bak"), before);
  const auto requests = files.requests();
  ASSERT_FALSE(requests.empty());
  // The download is the latest request the file server has seen. The lookups with at() throw when
  // an entry is missing, so an absent header or signature fails the test as well as one of the
  // wrong length.
  const FileServer::Request& fetch = requests.back();
  EXPECT_NE(fetch.path.find("/Download/Attach"), std::string::npos);
  EXPECT_EQ(fetch.headers.at("authorization").size(), 14u);
  EXPECT_EQ(fetch.query.at("sig").size(), 32u);
}

TEST_F(ServerOrders, RefusedAddressFileLeavesTheInstalledOneAndItsConnector) {
  begin();
  FileServer& files = *world_->files;
  files.setAddressFileRefusal("400006");
  const std::string before = ReadTextFile(world_->addressFile);
  IpUpdateInner update;
  update.set_version(9);
  update.set_url("http://127.0.0.1:" + std::to_string(files.port()) +
                 "/2015-03-26/Corp/kalvendrop/Download/Attach");
  ASSERT_TRUE(world_->connector->push("1001", kMsgTypeIpUpdate, update));
  ASSERT_TRUE(files.waitForRequests("/Download/Attach", 1));
  // The server counts a request before the core has dealt with the reply. The files are therefore
  // checked after the transfer has ended.
  ASSERT_TRUE(serphone_core_instance()->fileClient().awaitNoTransfersForTest(30s));
  // The refusal in the reply's body is not written as the file.
  EXPECT_EQ(ReadTextFile(world_->addressFile + ".tmp"), "");
  EXPECT_EQ(ReadTextFile(world_->addressFile), before);
  // A backup is made when a new file is installed, so its absence shows that the installed one was
  // not replaced.
  EXPECT_FALSE(std::filesystem::exists(world_->addressFile + ".bak"));
  EXPECT_TRUE(world_->connector->isOnline("1001"));
}

TEST_F(ServerOrders, SpeedTestResultsGoAsRequestsWithTheirLoss) {
  begin();
  UdpEcho echo;
  // Every fourth probe is dropped. With a count of 4 exactly one is lost, which gives the 25
  // percent expected below.
  echo.setDropEvery(4);
  int closedPort = 0;
  {
    // The echo is destroyed at the end of this block. Its port number is then one on which nothing
    // answers.
    UdpEcho gone;
    closedPort = gone.port();
  }
  IpSpeedTestInner order;
  order.set_policytype(2);
  order.set_uploadpolicy(2);
  order.set_count(4);
  order.set_interval(20);
  order.set_timeout(150);
  for (int port : {echo.port(), closedPort}) {
    IpSpeedTestInner::ServerAddr* address = order.add_serveraddr();
    address->set_ip("127.0.0.1");
    address->set_port(static_cast<uint32_t>(port));
  }
  ASSERT_TRUE(world_->connector->push("1001", kMsgTypeIpSpeed, order));
  ASSERT_TRUE(world_->connector->waitForRequests(kMsgTypeIpSpeed, 2));

  // Keyed by port, because the two results may arrive in either order. A port that sent no result
  // would give an empty entry here, and its loss would fail the comparison.
  std::map<uint32_t, IpSpeedResultInner> results;
  for (const ConnectorServer::Received& request : world_->connector->requests(kMsgTypeIpSpeed)) {
    IpSpeedResultInner result;
    ASSERT_TRUE(testbed::WireClient::parseLengthDelimited(request.body, &result));
    results[result.port()] = result;
  }
  const IpSpeedResultInner& answered = results[static_cast<uint32_t>(echo.port())];
  EXPECT_EQ(answered.ip(), "127.0.0.1");
  EXPECT_EQ(answered.lost(), 25u);  // 4 probes, one dropped
  EXPECT_TRUE(answered.has_averagedelay());
  EXPECT_LE(answered.mindelay(), answered.maxdelay());
  const IpSpeedResultInner& refused = results[static_cast<uint32_t>(closedPort)];
  EXPECT_EQ(refused.lost(), 100u);  // a refused port answers nothing
  EXPECT_FALSE(refused.has_averagedelay());
  EXPECT_FALSE(refused.has_mindelay());
  // The echo also counts the probe it dropped, so 4 means that all of them reached it.
  EXPECT_EQ(echo.received(), 4);
}

// Three connectors in the pool, each with a UDP echo on its port number; the core connects to
// the real one.
class SpeedTestOfThePool : public ServerOrders {
 protected:
  void prepare(FileTransferWorld::Setup& setup) override {
    // Uses the connector's own port number, which is possible because UDP and TCP ports are
    // separate. The other two echoes have no connector behind them.
    echoes_.push_back(std::make_unique<UdpEcho>(world_->connector->port()));
    echoes_.push_back(std::make_unique<UdpEcho>());
    echoes_.push_back(std::make_unique<UdpEcho>());
    std::vector<int> ports;
    for (const auto& echo : echoes_) ports.push_back(echo->port());
    setup.addressXml =
        FileServer::AddressXml(1, ports, world_->files->port(), world_->files->lvsPort());
    // Works out where the real connector stands when the addresses are sorted as text, counted
    // from 1. With ports 9000 (real), 10000 and 40000 the order is 10000, 40000, 9000, so the
    // position is 3.
    std::vector<std::string> keys;
    for (int port : ports) keys.push_back("127.0.0.1:" + std::to_string(port));
    const std::string real = keys[0];
    std::sort(keys.begin(), keys.end());
    const int position =
        static_cast<int>(std::find(keys.begin(), keys.end(), real) - keys.begin()) + 1;
    // A draw among three gets the real connector's position, and other draws get 1. The position
    // is captured by value because the function is called after prepare() has returned.
    setup.randomDraw = [position](int n) { return n == 3 ? position : 1; };
    setup.networkType = 1;  // WIFI
  }
  std::vector<std::unique_ptr<UdpEcho>> echoes_;
};

TEST_F(SpeedTestOfThePool, ResultsOfThePoolAreUploadedAsOneGzippedFileOnWifi) {
  begin();
  // The connector's port number could already be in use for UDP. The test stops here then, since
  // the probes would get no answer.
  ASSERT_TRUE(echoes_[0]->bound());
  IpSpeedTestInner order;
  order.set_policytype(1);
  order.set_uploadpolicy(1);
  order.set_count(2);
  order.set_interval(10);
  order.set_timeout(200);
  // A recognisable address that has to come back as the fourth field of each result line.
  order.set_remotehost("203.0.113.7");
  ASSERT_TRUE(world_->connector->push("1001", kMsgTypeIpSpeed, order));
  FileServer& files = *world_->files;
  ASSERT_TRUE(files.waitFor([&] { return files.speedResults().size() == 1; }));

  const std::string text = gunzip(files.speedResults()[0]);
  std::vector<std::string> lines;
  // Each line, the last one included, must end in CR LF. "a\r\nb\r\n" gives two lines, and the
  // position then equals the text's size and ends the loop. The assertion also keeps a missing
  // line end from sending the position astray.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u);
  std::set<std::string> ports;
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    // Empty fields are kept, so "a,,b" gives three. For the last field `comma` is npos, and substr
    // cuts the oversized length to what is left.
    for (size_t at = 0;;) {
      const size_t comma = line.find(',', at);
      fields.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // Checked before the fields are read by index, up to 10 below.
    ASSERT_EQ(fields.size(), 15u) << line;
    EXPECT_EQ(fields[0], FileTransferWorld::kAppId);
    EXPECT_EQ(fields[1], "1001");
    EXPECT_EQ(fields[3], "203.0.113.7");
    EXPECT_EQ(fields[6], "1");  // WIFI
    EXPECT_EQ(fields[8], "127.0.0.1");
    EXPECT_EQ(fields[10], "0.000000");  // every probe came back
    ports.insert(fields[9]);
  }
  // A set drops repeated ports, so three entries mean that the three lines are about three
  // different servers.
  EXPECT_EQ(ports.size(), 3u);
  // The measurement that brought the last result uploaded the file and deleted it.
  ASSERT_TRUE(serphone_core_instance()->fileClient().awaitNoTransfersForTest(30s));
  EXPECT_FALSE(std::filesystem::exists(world_->folder.file("speedResult")));
  EXPECT_FALSE(std::filesystem::exists(world_->folder.file("speedResult.gz")));
}

}  // namespace
