// The road of an answer: core thread, parse queue, main thread; pending records; errors.
#include <gtest/gtest.h>

#include <thread>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECPersonInfo.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace {

using ECDeviceDispatch = FakeCoreDeviceTest;

// Request numbers count up from 1 in the order of the calls, so answer n belongs to "user" + n.
// The JSON holds a nickname only, which means that the userAcc each completion sees can only come
// from the record kept for that request. The vector needs no lock as long as every completion runs
// on the main thread, which offMain checks.
TEST_F(ECDeviceDispatch, AThousandAnswersReachTheirCompletionsOnTheMainThreadInFiringOrder) {
  constexpr unsigned int kAnswers = 1000;
  std::shared_ptr<ECDevice> started = device();
  std::vector<std::string> completed;
  bool offMain = false;
  for (unsigned int i = 1; i <= kAnswers; ++i) {
    started->getOtherPersonInfoWith(
        "user" + std::to_string(i),
        [&](const ECError& error, const std::shared_ptr<ECPersonInfo>& info) {
          if (!platform::RunLoop::isMainThread()) offMain = true;
          EXPECT_EQ(error.errorCode, 200);
          completed.push_back(info->userAcc);
        });
  }
  core_.fire([](const ClientCallbackInterface& table) {
    for (unsigned int clientNo = 1; clientNo <= kAnswers; ++clientNo) {
      table.onGetPersonInfo(clientNo, 200, "{\"nickname\":\"n\"}");
    }
  });
  // An assertion rather than an expectation: the loop below indexes completed up to kAnswers - 1.
  ASSERT_TRUE(pumpUntil([&] { return completed.size() == kAnswers; }));
  EXPECT_FALSE(offMain);
  for (unsigned int i = 1; i <= kAnswers; ++i) {
    ASSERT_EQ(completed[i - 1], "user" + std::to_string(i));
  }
}

// The only request gets number 1. Answer 42 matches no record, the first answer 1 uses up the
// record, and the second finds nothing, so the completion runs once.
TEST_F(ECDeviceDispatch, AnAnswerWithoutARecordDoesNothing) {
  std::shared_ptr<ECDevice> started = device();
  int calls = 0;
  started->getUserState("1002",
                        [&](const ECError&, const std::shared_ptr<ECUserState>&) { ++calls; });
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onGetUserState(42, 200, "{}");  // never asked
    table.onGetUserState(1, 200, "{}");
    table.onGetUserState(1, 200, "{}");  // a second answer: the record is gone
  });
  EXPECT_EQ(calls, 1);
}

TEST_F(ECDeviceDispatch, ARecordWithoutCompletionIsRemoved) {
  std::shared_ptr<ECDevice> started = device();
  ECShareData& shared = ECShareData::sharedInstance();
  shared.setCallback(std::make_shared<ECCallBackBlock>(), 5);
  // Proves that the record was stored; without this the nullptr check after the finish would pass
  // even if nothing had been there.
  ASSERT_NE(shared.getCallbackOfNSClientNo(5u), nullptr);
  started->onCallbackReason_Argv1(AnswerDictionary(5, 200));
  EXPECT_EQ(shared.getCallbackOfNSClientNo(5u), nullptr);

  shared.setCallback(std::make_shared<ECCallBackBlock>(), 6);
  started->onCallbackReason_Argv1_Argv2(AnswerDictionary(6, 200));
  EXPECT_EQ(shared.getCallbackOfNSClientNo(6u), nullptr);
}

// The values travel as std::any, and any_cast throws on another type, so the record must hold
// std::string and not a string literal.
TEST_F(ECDeviceDispatch, GenericFinishesHandBackTheStoredValues) {
  std::shared_ptr<ECDevice> started = device();
  auto record = std::make_shared<ECCallBackBlock>();
  record->argv1 = std::string("g1");
  record->argv2 = std::string("member");
  std::string seen;
  int64_t code = 0;
  record->twoObjectCompletion = [&](const ECError& error, const std::any& a, const std::any& b) {
    code = error.errorCode;
    seen = std::any_cast<std::string>(a) + "/" + std::any_cast<std::string>(b);
  };
  ECShareData::sharedInstance().setCallback(record, 7);
  // Gives up the test's own reference, so that the record and its completion no longer depend on
  // this function to stay alive.
  record.reset();
  // The finish runs the completion before it returns, so no pumping is needed. 175000 reaches the
  // completion as 0.
  started->onCallbackReason_Argv1_Argv2(AnswerDictionary(7, 175000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, "g1/member");
}

TEST_F(ECDeviceDispatch, LocalMessageVersionIsAnsweredInPlace) {
  device();
  EXPECT_EQ(core_.askLocalMessageVersion(), 0u);
  ECShareData::sharedInstance().setVersion(42);
  EXPECT_EQ(core_.askLocalMessageVersion(), 42u);
  // Setting the user name puts the version back to 0, so the 42 of the earlier state is not
  // reported for this user.
  ECShareData::sharedInstance().setCurMsgVerOfUserName("key#1001");
  EXPECT_EQ(core_.askLocalMessageVersion(), 0u);
}

TEST(ECError, ServerZeroAndTheDescriptionTable) {
  EXPECT_EQ(ECError::errorWithCode(175000).errorCode, 0);
  ECError::reloadDescriptionsForTest();
  EXPECT_EQ(ECError::errorWithCode(200).errorDescription, "成功");
  EXPECT_EQ(ECError::errorWithCode(170003).errorDescription, "未登录到云平台");
  EXPECT_EQ(ECError::errorWithCode(999999).errorDescription, "");
  // Asked again after a different code, so a description remembered from the last lookup would
  // show here.
  EXPECT_EQ(ECError::errorWithCode(170003).errorDescription, "未登录到云平台");

  platform::test::TemporaryFolder noBundle;
  platform::Settings::set("resources", noBundle.path());
  ECError::reloadDescriptionsForTest();
  // The same code as last, read from the new table.
  EXPECT_EQ(ECError::errorWithCode(170003).errorDescription, "");
  // The text of 200 is there even with the resources pointed at this folder, so it does not depend
  // on the table.
  EXPECT_EQ(ECError::errorWithCode(200).errorDescription, "成功");
  EXPECT_EQ(ECError::errorWithCode(170003).errorDescription, "");
  // The setting and the table are shared by the whole process; both are put back for the tests
  // that follow.
  platform::Settings::clear("resources");
  ECError::reloadDescriptionsForTest();
}

}  // namespace
