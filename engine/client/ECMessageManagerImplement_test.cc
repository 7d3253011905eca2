// The message manager on the fake core: the message model, the send checks and results, media
// arguments, downloads, deletion and the desk's requests.
#include "engine/client/ECMessageManagerImplement.h"

#include <gtest/gtest.h>

#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECProgressDelegate.h"
#include "platform/foundation/Settings.h"

namespace {

using std::chrono::milliseconds;

// One completion's outcome.
struct Outcome {
  bool ran = false;
  int64_t code = 0;
  std::string description;
  std::shared_ptr<ECMessage> message;
  // Tells one run from two: `ran` stays true when a completion runs again, and only this count
  // would show the repeat.
  int times = 0;
};

// Keeps the values in the order they came. The manager takes the delegate as a weak pointer, so a
// test has to hold the shared pointer itself for as long as it expects progress.
class ProgressRecorder : public ECProgressDelegate {
 public:
  void setProgress(float progress, const std::shared_ptr<ECMessage>& message) override {
    values.push_back(progress);
    last = message;
  }
  std::vector<float> values;
  std::shared_ptr<ECMessage> last;
};

class ECMessageManagerTest : public FakeCoreDeviceTest {
 protected:
  // The manager is taken from the device, not built here, so the tests use the one the device
  // finishes requests for. A failed assertion in SetUp keeps the test body from running with a
  // null manager.
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    manager_ = device()->messageManagerImp;
    ASSERT_TRUE(manager_);
  }

  // Plays both sides of a login: the request, then the core's onConnect with 200. The linkid given
  // here comes back in the tests as the first part of message ids ("link-1|" and the client
  // number) and as an upload argument. A test that skips this call runs logged out.
  void logIn() {
    ECLoginInfo info;
    info.username = "1001";
    info.appKey = "appkey";
    info.appToken = "apptoken";
    device()->login(info, nullptr);
    fireAndDeliver([](const ClientCallbackInterface& table) {
      table.onConnect(1, 200, R"({"linkid":"link-1"})");
    });
    ASSERT_TRUE(device()->isRegisted);
  }

  // The completion writes through a reference, so the Outcome has to outlive any run of it. A
  // second run overwrites the first one's fields, and `times` alone adds up.
  ECChatManager::MessageCompletion recorder(Outcome& outcome) {
    return [&outcome](const ECError& error, const std::shared_ptr<ECMessage>& message) {
      outcome.ran = true;
      ++outcome.times;
      outcome.code = error.errorCode;
      outcome.description = error.errorDescription;
      outcome.message = message;
    };
  }

  static std::shared_ptr<ECMessage> text(const std::string& to, const std::string& body) {
    return std::make_shared<ECMessage>(to, std::make_shared<ECTextMessageBody>(body));
  }

  void fire(std::function<void(const ClientCallbackInterface&)> slot) {
    fireAndDeliver(std::move(slot));
  }

  std::shared_ptr<ECMessageManagerImplement> manager_;
};

// The receiver's first character decides, and case counts: "g1001" is a group, while "G1001" and
// "1001g" are single accounts. A voice body is used so that the same loop can check the defaults
// of a file body as well.
TEST_F(ECMessageManagerTest, AMessageKnowsItsGroupByTheLowerCaseG) {
  for (const auto& [receiver, group] : std::vector<std::pair<std::string, bool>>{
           {"g1001", true}, {"G1001", false}, {"1001g", false}}) {
    SCOPED_TRACE(receiver);
    ECMessage message(receiver, std::make_shared<ECVoiceMessageBody>("/a.amr", "a.amr"));
    EXPECT_EQ(message.isGroup, group);
    EXPECT_EQ(message.sessionId, receiver);
    EXPECT_TRUE(message.isRead);
    EXPECT_EQ(message.messageState, 0);
    EXPECT_EQ(message.bodyType(), kECMessageBodyVoice);
    // The cast holds because a voice body is a kind of file body. Compression is on unless a
    // caller turns it off, which the upload tests below do by hand.
    EXPECT_TRUE(static_cast<ECFileMessageBody&>(*message.messageBody).isCompress);
  }
  EXPECT_EQ(ECMessage().bodyType(), 0);
  EXPECT_EQ(ECFileMessageBody().messageBodyType(), kECMessageBodyFile);
}

TEST_F(ECMessageManagerTest, SendChecksRefuseAfterHalfASecond) {
  logIn();
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    const char* what;
    std::shared_ptr<ECMessage> message;
    int64_t code;  // 0: sent
    const char* description;
    bool withMessage;
  };
  auto withBody = [](std::shared_ptr<ECMessageBody> body) {
    return std::make_shared<ECMessage>("1002", std::move(body));
  };
  // 1024 emoji of two units make 2048 units, yet 4096 bytes and 1024 characters. The pair of rows
  // at 2048 and 2049 units therefore fails if the limit is counted in bytes or in whole
  // characters.
  std::string text2048;
  for (int i = 0; i < 1024; ++i) text2048 += emoji;
  // 62 letters and one emoji make 64 units and pass; 63 letters and the emoji make 65 and are
  // refused. Counted in bytes the first would be 66 and refused, counted in characters the second
  // would be 64 and pass, so either miscount breaks a row.
  const Case cases[] = {
      {"receiver of 64 units", text(std::string(62, 'a') + emoji, "hi"), 0, "", true},
      {"receiver of 65 units", text(std::string(63, 'a') + emoji, "hi"), 170002,
       "接收者账号长度超过64位", true},
      {"no receiver", text("", "hi"), 170002, "接收者为空", true},
      {"text of 2048 units", text("1002", text2048), 0, "", true},
      {"text of 2049 units", text("1002", text2048 + "a"), 170001, "发送文本内容超过2048字符",
       true},
      {"empty text", text("1002", ""), 0, "", true},
      {"no body", withBody(nullptr), 170012, "确认传入的类型是否正确", true},
      {"call record", withBody(std::make_shared<ECCallMessageBody>("call")), 170012,
       "确认传入的类型是否正确", true},
      {"voice without a path", withBody(std::make_shared<ECVoiceMessageBody>()), 170002,
       "文件路径为空", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared after a refused send, to show that the checks stop the request before it reaches
    // the core.
    const size_t sentBefore = core_.calls().size();
    Outcome outcome;
    const std::string id = manager_->sendMessage(c.message, {}, recorder(outcome));
    // Both fields are filled in before the outcome is known, in refused rows too: the refusal
    // comes half a second later, and until then the message counts as sending.
    EXPECT_EQ(c.message->messageState, kECMessageStateSending);
    EXPECT_EQ(c.message->from, "1001");
    if (c.code == 0) {
      // A message the core has taken is named after the link id and the core's client number, for
      // instance "link-1|7" for client number 7. The returned id and the message's own are the
      // same text.
      EXPECT_EQ(id, "link-1|" + std::to_string(core_.calls().back().clientNo));
      EXPECT_EQ(c.message->messageId, id);
      continue;
    }
    EXPECT_EQ(id, c.message->messageId);  // the time text
    EXPECT_EQ(core_.calls().size(), sentBefore);
    // Stepping to 499 milliseconds and then one more pins the delay at exactly 500: a completion
    // run at once, or earlier than that, would fail the check in between.
    clock_.advanceAndRun(milliseconds(499));
    EXPECT_FALSE(outcome.ran);
    clock_.advanceAndRun(milliseconds(1));
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.description, c.description);
    // The voice without a path is the one row whose completion gets no message. The message itself
    // is still marked failed, as the next check shows, so a caller must keep its own pointer to
    // see that.
    EXPECT_EQ(outcome.message, c.withMessage ? c.message : nullptr);
    EXPECT_EQ(c.message->messageState, kECMessageStateSendFail);
  }
}

// Two refusals with different sources: the manager's own login check, then a logged-in send that
// the core turns down. Both arrive through the same half-second delay.
TEST_F(ECMessageManagerTest, LoggedOutOrRefusedByTheCoreTheSendFails) {
  Outcome outcome;
  auto message = text("1002", "hi");
  const std::string id = manager_->sendMessage(message, {}, recorder(outcome));
  EXPECT_FALSE(id.empty());
  // The bar stands between link id and client number, and a send that got neither has no bar in
  // its id. That makes the bar a way to tell the two forms of id apart.
  EXPECT_EQ(id.find('|'), std::string::npos);
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(outcome.code, 170003);
  EXPECT_EQ(outcome.description, "未登录到云平台");

  logIn();
  // The core's own code does not reach the caller on a send: 171003 goes in and 170004 comes out.
  // Downloads differ and pass the core's code on.
  core_.setResult("sendTextMessage", 171003);
  Outcome refused;
  manager_->sendMessage(message, {}, recorder(refused));
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(refused.code, 170004);
  EXPECT_EQ(refused.description, "发送消息失败,确认已经登录");
  EXPECT_EQ(message->messageState, kECMessageStateSendFail);

  // Without a completion a refusal leaves the message sending.
  auto quiet = text("", "hi");
  manager_->sendMessage(quiet, {}, nullptr);
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(quiet->messageState, kECMessageStateSending);
}

// Results are matched to messages by client number, not by order of sending, and a record is
// finished by its first result only.
TEST_F(ECMessageManagerTest, TheTextGoesToTheCoreAndItsResultFinishesTheRecordOnce) {
  logIn();
  Outcome sent, failed;
  auto first = text("1002", "hello");
  first->userData = "ud";
  manager_->sendMessage(first, {}, recorder(sent));
  const FakeCore::Call call = *core_.lastCall("sendTextMessage");
  EXPECT_EQ(first->wireId.size(), 32u);
  // The message's user data and wire id travel as the last two arguments. The id is compared with
  // the message's own field, since it is new for each message and cannot be written down here.
  EXPECT_EQ(call.arguments, (std::vector<std::string>{"1", "1002", "hello", "ud", first->wireId}));
  auto second = text("1002", "again");
  manager_->sendMessage(second, {}, recorder(failed));
  // Each send has its own client number, which lets the slots below answer one message with
  // success and the other with a failure.
  const unsigned int secondNo = core_.lastCall("sendTextMessage")->clientNo;

  fire([&](const ClientCallbackInterface& table) {
    table.onSendMessage(call.clientNo, 200);
    table.onSendMessage(secondNo, 171137);
    table.onSendMessage(call.clientNo, 171137);  // a second result: nothing runs
  });
  // The third slot call carried a failure for the same client number. One run, code 200 and the
  // state still at success show that it changed nothing.
  EXPECT_EQ(sent.times, 1);
  EXPECT_EQ(sent.code, 200);
  EXPECT_EQ(sent.message, first);
  EXPECT_EQ(first->messageState, kECMessageStateSendSuccess);
  EXPECT_EQ(failed.code, 171137);
  EXPECT_EQ(failed.description, "消息发送回调失败");
  EXPECT_EQ(second->messageState, kECMessageStateSendFail);
  // Finishing does not remove the record at once: it can still be found here and is gone after the
  // clock has moved on 30 seconds. So it is not a missing record that keeps the repeated result
  // from running the completion again.
  EXPECT_TRUE(ECShareData::sharedInstance().getCallbackOfNSClientNo(call.clientNo));
  clock_.advanceAndRun(std::chrono::seconds(30));
  EXPECT_FALSE(ECShareData::sharedInstance().getCallbackOfNSClientNo(call.clientNo));
}

// The wire id belongs to the message object: it is made on the first send, survives the failure
// and goes out again with the resend, while the client number is new. This is what lets a server
// recognise the second copy.
TEST_F(ECMessageManagerTest, AResendCarriesTheIdOfTheFirstSend) {
  logIn();
  Outcome first, again, other;
  auto message = text("1002", "hello");
  manager_->sendMessage(message, {}, recorder(first));
  const FakeCore::Call sent = *core_.lastCall("sendTextMessage");
  // The first send has to be finished as failed before the resend, so that the test shows the id
  // surviving a result and not just two sends in a row.
  fire([&](const ClientCallbackInterface& table) { table.onSendMessage(sent.clientNo, 171137); });
  ASSERT_EQ(message->messageState, kECMessageStateSendFail);
  const std::string wireId = message->wireId;
  manager_->sendMessage(message, {}, recorder(again));
  const FakeCore::Call resent = *core_.lastCall("sendTextMessage");
  EXPECT_NE(resent.clientNo, sent.clientNo);
  // Argument 4 is the wire id, the last of the five that sendTextMessage records.
  EXPECT_EQ(resent.arguments.at(4), wireId);
  EXPECT_EQ(message->wireId, wireId);

  // The same receiver and the same words in a new ECMessage get a new id. Were the id derived from
  // the content, a text sent twice on purpose would look like one resend.
  manager_->sendMessage(text("1002", "hello"), {}, recorder(other));
  EXPECT_NE(core_.lastCall("sendTextMessage")->arguments.at(4), wireId) << "another text";
  auto desk = text("desk-1", "hello");
  manager_->sendToDeskMessage(desk, {}, recorder(other));
  EXPECT_TRUE(desk->wireId.empty()) << "the desk's road carries no id";
}

// The completion is what causes a pending record to be kept. Without one the core still gets the
// text, but the id keeps the form without a bar, no record exists under the client number, and the
// later result finds nothing to update.
TEST_F(ECMessageManagerTest, WithoutACompletionNothingIsKept) {
  logIn();
  auto message = text("1002", "hello");
  const std::string id = manager_->sendMessage(message, {}, nullptr);
  EXPECT_EQ(id.find('|'), std::string::npos);
  const unsigned int clientNo = core_.lastCall("sendTextMessage")->clientNo;
  EXPECT_FALSE(ECShareData::sharedInstance().getCallbackOfNSClientNo(clientNo));
  fire([&](const ClientCallbackInterface& table) { table.onSendMessage(clientNo, 200); });
  // Success was reported just above, yet the state does not move, because the message is reachable
  // only through the record that was not kept.
  EXPECT_EQ(message->messageState, kECMessageStateSending);
}

TEST_F(ECMessageManagerTest, MediaReachesTheUploadWithItsKindAndTheCompanySettings) {
  platform::Settings::set("servicecore.company_id", "acme");
  platform::Settings::set("servicecore.company_pwd", "secret");
  // The settings are written first, then the shared data and the device from SetUp are dropped, so
  // the next device starts with the settings in place. The manager has to be fetched again, as the
  // old one belongs to the released device.
  ECShareData::sharedInstance().resetForTest();
  ECDevice::releaseSharedInstanceForTest();
  manager_ = device()->messageManagerImp;
  logIn();
  struct Case {
    const char* what;
    std::shared_ptr<ECMessageBody> body;
    const char* kind;
  };
  auto uncompressed = std::make_shared<ECFileMessageBody>("/f.zip", "f.zip");
  // Compression is the default, so it must be switched off to get kind "7" instead of "6". An
  // image has its own kind, "4".
  uncompressed->isCompress = false;
  const Case cases[] = {
      {"compressed file", std::make_shared<ECFileMessageBody>("/f.zip", "f.zip"), "6"},
      {"file sent as it is", uncompressed, "7"},
      {"image", std::make_shared<ECImageMessageBody>("/p.jpg", "p.jpg"), "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto message = std::make_shared<ECMessage>("1002", c.body);
    message->userData = "ud";
    Outcome outcome;
    manager_->sendMessage(message, {}, recorder(outcome));
    const FakeCore::Call call = *core_.lastCall("sendMediaMessage");
    // The checks that follow index up to 10, so a shorter list has to end the test here.
    ASSERT_EQ(call.arguments.size(), 11u);
    EXPECT_EQ(call.arguments[0], "(null)");
    // The upload name is random, so its form is checked instead: 32 characters, none of them
    // outside the hexadecimal digits, in either case. The local file name does not appear in it.
    EXPECT_EQ(call.arguments[1].size(), 32u);
    EXPECT_EQ(call.arguments[1].find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);
    EXPECT_EQ(call.arguments[2], "acme");
    EXPECT_EQ(call.arguments[3], "secret");
    EXPECT_EQ(call.arguments[4], static_cast<ECFileMessageBody&>(*c.body).localPath);
    EXPECT_EQ(call.arguments[5], "1002");
    EXPECT_EQ(call.arguments[6], "ud");
    EXPECT_EQ(call.arguments[7], c.kind);
    EXPECT_EQ(call.arguments[8], "0");
    EXPECT_EQ(call.arguments[9], "1");
    EXPECT_EQ(call.arguments[10], "link-1");
    EXPECT_EQ(message->messageId, "link-1|" + std::to_string(call.clientNo));
  }
  // A core that refuses the upload (here 171003, no core) fails the send with 170004.
  core_.setResult("sendMediaMessage", 171003);
  Outcome refused;
  manager_->sendMessage(std::make_shared<ECMessage>("1002", uncompressed), {}, recorder(refused));
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(refused.code, 170004);
  // The settings are static and would outlast this test's device, so they are cleared for the
  // tests that run later in the same process.
  platform::Settings::clear("servicecore.company_id");
  platform::Settings::clear("servicecore.company_pwd");
}

TEST_F(ECMessageManagerTest, UploadResultsAndProgressReachTheMessage) {
  logIn();
  // This local pointer keeps the recorder alive while the manager holds it weakly.
  auto progress = std::make_shared<ProgressRecorder>();
  auto message =
      std::make_shared<ECMessage>("1002", std::make_shared<ECImageMessageBody>("/p.jpg", "p.jpg"));
  Outcome outcome;
  manager_->sendMessage(message, progress, recorder(outcome));
  const unsigned int clientNo = core_.lastCall("sendMediaMessage")->clientNo;
  // 512 of 1024 bytes is reported as 0.5. A total of 0 gives 0.0, where a plain division would
  // give a value that is not a number.
  fire([&](const ClientCallbackInterface& table) {
    table.onProgressReport(clientNo, 512, 1024);
    table.onProgressReport(clientNo, 0, 0);
    table.onUploadFile(clientNo, 0, 0);  // 0 is success
  });
  EXPECT_EQ(progress->values, (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(progress->last, message);
  EXPECT_EQ(outcome.code, 200);
  EXPECT_EQ(message->messageState, kECMessageStateSendSuccess);
}

// There is no login in this test, and the accepted downloads still reach the core: unlike sends,
// downloads do not ask for a logged-in account.
TEST_F(ECMessageManagerTest, DownloadChecksAndArguments) {
  auto voice = std::make_shared<ECVoiceMessageBody>("/v.amr", "v.amr");
  auto noRemote = std::make_shared<ECMessage>("1001", voice);
  auto textMessage = text("1001", "t");
  auto fileBody = std::make_shared<ECFileMessageBody>("/local/f.zip", "f.zip");
  fileBody->remotePath = "http://files/f.zip";
  fileBody->isCompress = false;
  auto fileMessage = std::make_shared<ECMessage>("1001", fileBody);
  auto image = std::make_shared<ECImageMessageBody>("/local/p.jpg", "p.jpg");
  image->thumbnailRemotePath = "http://files/p.jpg_thum";
  auto imageMessage = std::make_shared<ECMessage>("1001", image);
  struct Case {
    const char* what;
    std::shared_ptr<ECMessage> message;
    bool thumbnail;
    int64_t code;
    const char* description;
  };
  // The rows also fix the order of the checks. The voice without an address is refused for its
  // kind when its thumbnail is asked for, so kind comes before paths. A missing body counts as a
  // missing address, not as a wrong kind.
  const Case cases[] = {
      {"a text", textMessage, false, 170012, "消息体类型不正确"},
      {"voice without an address", noRemote, false, 170002, "本地路径或下载地址为空"},
      {"no body", std::make_shared<ECMessage>("1001", nullptr), false, 170002,
       "本地路径或下载地址为空"},
      {"thumbnail of a file", fileMessage, true, 170012, "消息体类型不正确"},
      {"thumbnail of a voice", noRemote, true, 170012, "消息体类型不正确"},
      {"thumbnail without a local path", imageMessage, true, 170002, "本地路径或下载地址为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome;
    if (c.thumbnail) {
      manager_->downloadThumbnailMessage(c.message, {}, recorder(outcome));
    } else {
      manager_->downloadMediaMessage(c.message, {}, recorder(outcome));
    }
    clock_.advanceAndRun(milliseconds(500));
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.description, c.description);
    EXPECT_EQ(outcome.message, c.message);
  }
  // A download stopped by the checks leaves the body's status untouched. A download refused by the
  // core, at the end of this test, sets it to failure.
  EXPECT_EQ(voice->mediaDownloadStatus, kECMediaDownloadNone);
  EXPECT_TRUE(core_.callsOf("downloadMediaMessage").empty());

  Outcome file;
  manager_->downloadMediaMessage(fileMessage, {}, recorder(file));
  // The status changes as soon as the request is made, before any answer from the core.
  EXPECT_EQ(fileBody->mediaDownloadStatus, kECMediaDownloading);
  const FakeCore::Call call = *core_.lastCall("downloadMediaMessage");
  EXPECT_EQ(call.arguments,
            (std::vector<std::string>{"http://files/f.zip", "123", "/local/f.zip", "0", "7"}));
  // The thumbnail's local path was left empty for the refused row above. Once it is set, the same
  // message passes.
  image->thumbnailLocalPath = "/local/p_thum.jpg";
  Outcome thumbnail;
  manager_->downloadThumbnailMessage(imageMessage, {}, recorder(thumbnail));
  const FakeCore::Call thumbnailCall = *core_.lastCall("downloadMediaMessage");
  EXPECT_EQ(thumbnailCall.arguments[4], "4");
  // The answers come back by client number: the file fails with the core's code, which is passed
  // on as it is, and the thumbnail's 0 is turned into 200.
  fire([&](const ClientCallbackInterface& table) {
    table.onDownloadFile(call.clientNo, 171037, 0);
    table.onDownloadFile(thumbnailCall.clientNo, 0, 0);
    table.onDownloadFile(thumbnailCall.clientNo, 0, 0);  // finished: no record
  });
  EXPECT_EQ(file.code, 171037);
  EXPECT_EQ(file.description, "文件下载回调失败");
  EXPECT_EQ(fileBody->mediaDownloadStatus, kECMediaDownloadFailure);
  EXPECT_EQ(thumbnail.code, 200);
  EXPECT_EQ(thumbnail.times, 1);
  // Thumbnail and full image have separate statuses. A finished thumbnail must not make the image
  // itself look downloaded.
  EXPECT_EQ(image->thumbnailDownloadStatus, kECMediaDownloadSuccessed);
  EXPECT_EQ(image->mediaDownloadStatus, kECMediaDownloadNone);

  // A core that refuses the download passes its code on (here 171003, no core).
  core_.setResult("downloadMediaMessage", 171003);
  Outcome refused;
  manager_->downloadMediaMessage(fileMessage, {}, recorder(refused));
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(refused.code, 171003);
  EXPECT_EQ(refused.description, "下载失败");
  EXPECT_EQ(fileBody->mediaDownloadStatus, kECMediaDownloadFailure);
}

// Deletion is tested without a login too. Its id has to be two parts joined by one bar, and the
// part after the bar is what the core is given.
TEST_F(ECMessageManagerTest, DeletionChecksAndTheVersionSent) {
  auto received = [](const std::string& id, const std::string& to, int64_t state) {
    auto message = std::make_shared<ECMessage>(to, std::make_shared<ECTextMessageBody>("t"));
    message->messageId = id;
    message->messageState = state;
    return message;
  };
  struct Case {
    const char* what;
    std::shared_ptr<ECMessage> message;
    int64_t code;
    const char* description;
    bool withMessage;
  };
  // The group row and the sent row carry the well-formed id "t|4", so only the receiver or the
  // state can be the cause of their refusal. A malformed id is the one refusal here that hands
  // back no message.
  const Case cases[] = {
      {"no message", nullptr, 170002, "消息或消息id为空", true},
      {"no id", received("", "1001", 2), 170002, "消息或消息id为空", true},
      {"a group message", received("t|4", "g1", 2), 170012, "目前只支持点对点", true},
      {"a sent message", received("t|4", "1001", 0), 170012, "目前只支持删除接收消息", true},
      {"an id without a bar", received("t4", "1001", 2), 170012, "messageId is wrong", false},
      {"an id of three parts", received("t|4|5", "1001", 2), 170012, "messageId is wrong", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome;
    manager_->deleteMessage(c.message, recorder(outcome));
    clock_.advanceAndRun(milliseconds(500));
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.description, c.description);
    EXPECT_EQ(outcome.message, c.withMessage ? c.message : nullptr);
  }
  EXPECT_TRUE(core_.callsOf("deleteReadMessage").empty());

  // Of "1700000000000|42" the core gets "42" alone.
  auto message = received("1700000000000|42", "1001", 2);
  Outcome outcome;
  manager_->deleteMessage(message, recorder(outcome));
  const FakeCore::Call call = *core_.lastCall("deleteReadMessage");
  EXPECT_EQ(call.arguments, std::vector<std::string>{"42"});
  fire([&](const ClientCallbackInterface& table) {
    table.onDeleteReadMessage(call.clientNo, 560001);
  });
  // The core's code arrives unchanged and together with the message. A deletion has no success or
  // failure wording of its own to check here.
  EXPECT_EQ(outcome.code, 560001);
  EXPECT_EQ(outcome.message, message);
}

TEST_F(ECMessageManagerTest, DeskConsultationsAndMessages) {
  std::optional<std::string> agent;
  int64_t code = 0;
  auto record = [&](const ECError& error, const std::optional<std::string>& agentId) {
    code = error.errorCode;
    agent = agentId;
  };
  // Logged out, the request is refused for the missing login and the agent id is handed back. The
  // empty id below is refused only after the login and comes back as no value at all, not as an
  // empty string.
  manager_->startConsultationWithAgent("agent-7", record);
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(code, 170003);
  EXPECT_EQ(agent, std::optional<std::string>("agent-7"));

  logIn();
  manager_->startConsultationWithAgent("", record);
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(code, 170002);
  EXPECT_EQ(agent, std::optional<std::string>());

  // Only the finishing request is followed to the core. Its first argument is "2", where the desk
  // text further down sends "3" through the same call.
  manager_->finishConsultationWithAgent("agent-7", record);
  const FakeCore::Call finish = *core_.lastCall("sendMcmMessage");
  EXPECT_EQ(finish.arguments, (std::vector<std::string>{"2", "agent-7", "(null)"}));
  // Consultations and desk texts are answered through the same slot. The client number leads to
  // the right record, and so to the right kind of completion.
  fire([&](const ClientCallbackInterface& table) { table.onSendMcmMessage(finish.clientNo, 200); });
  EXPECT_EQ(code, 200);
  EXPECT_EQ(agent, std::optional<std::string>("agent-7"));

  Outcome deskText;
  auto message = text("desk-1", "where is my order?");
  manager_->sendToDeskMessage(message, {}, recorder(deskText));
  const FakeCore::Call sent = *core_.lastCall("sendMcmMessage");
  EXPECT_EQ(sent.arguments, (std::vector<std::string>{"3", "desk-1", "where is my order?"}));
  fire([&](const ClientCallbackInterface& table) { table.onSendMcmMessage(sent.clientNo, 200); });
  EXPECT_EQ(deskText.code, 200);
  EXPECT_EQ(message->messageState, kECMessageStateSendSuccess);

  // A desk file always goes as its kind, with the company settings, desk kind 2 and no user data.
  auto uncompressed = std::make_shared<ECFileMessageBody>("/f.zip", "f.zip");
  uncompressed->isCompress = false;
  Outcome deskFile;
  // Changed after the device was set up, to show that the desk's upload does not take its company
  // from this field: the name sent below is a different one.
  device()->companyId = "changed";
  manager_->sendToDeskMessage(std::make_shared<ECMessage>("desk-1", uncompressed), {},
                              recorder(deskFile));
  const FakeCore::Call file = *core_.lastCall("sendMediaMessage");
  EXPECT_EQ(file.arguments[2], "kalvendrop");
  EXPECT_EQ(file.arguments[3], "qmw580");
  EXPECT_EQ(file.arguments[6], "(null)");
  // The body has compression switched off, which on the chat road gives "7". The desk road sends
  // "6" regardless.
  EXPECT_EQ(file.arguments[7], "6");
  EXPECT_EQ(file.arguments[9], "2");

  // An empty desk text passes the checks; the core's refusal gives 170004.
  core_.setResult("sendMcmMessage", 171130);
  Outcome empty;
  manager_->sendToDeskMessage(text("desk-1", ""), {}, recorder(empty));
  clock_.advanceAndRun(milliseconds(500));
  EXPECT_EQ(empty.code, 170004);
}

}  // namespace
