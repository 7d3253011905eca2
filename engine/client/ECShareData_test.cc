/*
 * Exercises the shared state through its public calls: filing and removing records, switching the
 * version key, Base64 in both directions, and encoding against a fake core. The object under test
 * is one per process, so the fixture resets it around each test to keep records and keys from
 * leaking into the next.
 */
#include "engine/client/ECShareData.h"

#include <gtest/gtest.h>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/testing/FakeCore.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

class ECShareDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ECShareData::sharedInstance().resetForTest(); }
  void TearDown() override { ECShareData::sharedInstance().resetForTest(); }
  // A member of the fixture, so it exists before SetUp and outlives TearDown; both resets run
  // inside it.
  platform::test::ScopedTemporaryHome home_;
};

TEST_F(ECShareDataTest, RecordsAreFoundByTheAnswersUnsignedNumber) {
  ECShareData& shared = ECShareData::sharedInstance();
  auto record = std::make_shared<ECCallBackBlock>();
  shared.setCallback(record, 5);
  EXPECT_EQ(shared.getCallbackOfNSClientNo(5u), record);
  shared.removeCallBackForNSClientNo(5u);
  EXPECT_EQ(shared.getCallbackOfClientNo(5), nullptr);
  shared.removeCallBackForClientNo(5);  // nothing there: nothing happens

  shared.setVoIPCallBack(record, "call-1");
  EXPECT_EQ(shared.getVoIPCallBackOfCallId("call-1"), record);
  shared.removeVoIPCallBackForCallId("");
  shared.removeVoIPCallBackForCallId("call-1");
  EXPECT_EQ(shared.getVoIPCallBackOfCallId("call-1"), nullptr);
}

TEST_F(ECShareDataTest, VersionIsKeptPerAccountKey) {
  ECShareData& shared = ECShareData::sharedInstance();
  EXPECT_EQ(shared.version(), 0u);
  shared.setVersion(12);
  EXPECT_EQ(shared.version(), 12u);
  shared.setCurMsgVerOfUserName("key#1001");
  EXPECT_EQ(shared.curMsgVerKey(), "key#1001_curversion");
  // The 12 stays under the start-up key, and the new key has no entry yet, hence 0.
  EXPECT_EQ(shared.version(), 0u);
  // The largest 64-bit value, which a detour through double would not preserve.
  shared.setVersion(18446744073709551615u);
  EXPECT_EQ(shared.version(), 18446744073709551615u);
}

TEST_F(ECShareDataTest, Base64BothWays) {
  EXPECT_EQ(ECShareData::tessaroBase64(""), "");
  EXPECT_EQ(ECShareData::tessaroBase64("\xAB"), "qw==");
  EXPECT_EQ(ECShareData::tessaroBase64("ab"), "YWI=");
  EXPECT_EQ(ECShareData::tessaroBase64("abc"), "YWJj");
  EXPECT_EQ(ECShareData::brel_Base64EncodedString("qw=="), "\xAB");
  EXPECT_EQ(ECShareData::brel_Base64EncodedString("Y W\nI="), "ab");
  EXPECT_EQ(ECShareData::brel_Base64EncodedString("YWJj"), "abc");
  // Decoding ends at the first '=', so the second "YWJj" is ignored.
  EXPECT_EQ(ECShareData::brel_Base64EncodedString("YWJj=YWJj"), "abc");
}

TEST_F(ECShareDataTest, EncodingGivesNothingWhenTheCoreRefuses) {
  FakeCore core;
  EXPECT_FALSE(ECShareData::brel_encodedData("", "key").has_value());
  // Far above the 14-byte buffer, so it is read as a refusal code.
  core.setResult("encrypt", 171030);
  EXPECT_FALSE(ECShareData::brel_encodedData("12345", "key").has_value());
  core.setResult("encrypt", 8);
  std::optional<std::string> encoded = ECShareData::brel_encodedData("12345", "key");
  ASSERT_TRUE(encoded);
  // Eight cipher bytes are two full groups and a rest of two: 4 + 4 + 4 characters.
  EXPECT_EQ(encoded->size(), 12u);
  EXPECT_EQ(core.lastCall("encrypt")->arguments[0], "14");  // n + 9 bytes
}

}  // namespace
