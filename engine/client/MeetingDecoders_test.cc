/*
 * Runs the meeting decoders on small JSON texts written in place and compares the decoded objects
 * field by field. Listings come back as pointers to a base type and notices as a struct with one
 * pointer set, so casts and pointer checks establish which concrete type a meeting type or code
 * produced. The shortening test passes one JSON map through successive calls, because the result
 * for a number depends on what earlier calls stored there.
 */
#include "engine/client/MeetingDecoders.h"

#include <gtest/gtest.h>

#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"

// Covers the account rule, the room-number shortening, the room and member listings by meeting
// type and the meeting notices by code.

namespace {

TEST(MeetingDecoders, AccountRule) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> account;
    bool isVoIP;
  };
  // The "$" stands at index 6 in the first row and at 8 in the second, the two accepted places. In
  // "abc$defghi" it is at index 3, so the text stays whole and counts as a phone number.
  const Case cases[] = {
      {"abcdef$123456", "123456", true},
      {"abcdefgh$u1", "u1", true},
      {"80000000000001", "80000000000001", true},      // 14 characters beginning with 8
      {"8000000000000001", "8000000000000001", true},  // 16
      {"800000000000001", "800000000000001", false},   // 15
      {"13800000000", "13800000000", false},
      {"abcdef$", "abcdef$", false},   // nothing after the tag
      {"abc$defghi", "abc$defghi", false},
      {"", "", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    auto account = MeetingDecoders::account(c.text);
    // Both sides are optionals, so the absent row requires an absent text and the empty row a
    // present, empty one; mixing the two up fails here.
    EXPECT_EQ(account->account, c.account);
    EXPECT_EQ(account->isVoIP, c.isVoIP);
  }
  EXPECT_EQ(MeetingDecoders::withoutPrefix("abcdef$1001"), "1001");
  EXPECT_EQ(MeetingDecoders::withoutPrefix("80000000000001"), "80000000000001");
}

TEST(MeetingDecoders, LongRoomNumbersAreShortenedUnlessTheShortFormIsTaken) {
  nlohmann::json longNumbers = nlohmann::json::object();
  const std::string full(40, '7');
  const std::string shortNumber(30, '7');
  EXPECT_EQ(MeetingDecoders::shortRoomNumber("8001", longNumbers), "8001");
  EXPECT_TRUE(longNumbers.empty());
  // The 40 sevens are cut to 30, and the full number is stored under the cut form so that it can
  // be looked up again.
  EXPECT_EQ(MeetingDecoders::shortRoomNumber(full, longNumbers), shortNumber);
  EXPECT_EQ(longNumbers[shortNumber], full);
  // Shortening the same number again finds its own entry under the key, which is no conflict, so
  // the result stays the same.
  EXPECT_EQ(MeetingDecoders::shortRoomNumber(full, longNumbers), shortNumber);
  // Another room with the same first 30 characters keeps its whole number.
  const std::string other = shortNumber + "0123456789";
  // This number also has 40 characters, but its first 30 are a key that already holds a different
  // number, so it comes back uncut and the earlier entry must survive.
  EXPECT_EQ(MeetingDecoders::shortRoomNumber(other, longNumbers), other);
  EXPECT_EQ(longNumbers[shortNumber], full);
}

TEST(MeetingDecoders, ListingsDecodeByMeetingType) {
  const nlohmann::json rooms = nlohmann::json::parse(
      R"({"meetings":[{"meetingid":"8001","name":"n","creator":"abcdef$1001","square":30,)"
      R"("validate":2,"keywords":"k","joined":3},{"validate":1}]})");
  nlohmann::json longNumbers = nlohmann::json::object();
  auto voice = MeetingDecoders::rooms(rooms, 1, longNumbers);
  // The second entry has no "meetingid" and still yields a room.
  ASSERT_EQ(voice.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ECMultiVoiceMeetingRoom>(voice[0]));
  EXPECT_EQ(voice[0]->roomNo, "8001");
  EXPECT_EQ(voice[0]->creator, "1001");
  EXPECT_EQ(voice[0]->square, 30);
  // A "validate" of 2 reads as true and 1 as false, so the field is not a plain nonzero flag.
  EXPECT_TRUE(voice[0]->isValidate);
  EXPECT_EQ(voice[0]->joinNum, 3);
  EXPECT_FALSE(voice[1]->isValidate);
  EXPECT_EQ(MeetingDecoders::rooms(rooms, 2, longNumbers)[0]->meetingType, 2);
  EXPECT_TRUE(MeetingDecoders::rooms(rooms, 3, longNumbers).empty());

  const nlohmann::json members = nlohmann::json::parse(
      R"({"voipprefix":"abcdef","members":[{"member":"abcdef$1001","type":1,"videostate":2,)"
      R"("videosource":"v","online":2,"mic":1},{"member":"13800000000"},{}]})");
  auto inVoice = MeetingDecoders::members(members, 1);
  ASSERT_EQ(inVoice.size(), 3u);
  auto first = std::dynamic_pointer_cast<ECMultiVoiceMeetingMember>(inVoice[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account->account, "1001");
  EXPECT_TRUE(first->account->isVoIP);
  EXPECT_EQ(first->role, 1);
  auto phone = std::dynamic_pointer_cast<ECMultiVoiceMeetingMember>(inVoice[1]);
  EXPECT_FALSE(phone->account->isVoIP);
  // An empty element still gets an account object; only the text inside it is absent.
  EXPECT_FALSE(std::dynamic_pointer_cast<ECMultiVoiceMeetingMember>(inVoice[2])->account->account);

  auto video = std::dynamic_pointer_cast<ECMultiVideoMeetingMember>(
      MeetingDecoders::members(members, 2)[0]);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->videoState, 2);
  EXPECT_EQ(video->videoSource, "v");
  auto intercom = std::dynamic_pointer_cast<ECInterphoneMeetingMember>(
      MeetingDecoders::members(members, 3)[0]);
  ASSERT_TRUE(intercom);
  EXPECT_EQ(intercom->number, "1001");
  // The intercom flags use the same coding as "validate": "online" 2 is true and "mic" 1 is false.
  EXPECT_TRUE(intercom->isOnline);
  EXPECT_FALSE(intercom->isMic);
  EXPECT_TRUE(MeetingDecoders::members(members, 4).empty());
  EXPECT_TRUE(MeetingDecoders::members(nlohmann::json::object(), 1).empty());
}

// Parses with exceptions on, so a mistyped literal makes the test fail instead of decoding as an
// empty object.
nlohmann::json object(const char* text) { return nlohmann::json::parse(text); }

TEST(MeetingDecoders, NoticesByCode) {
  auto joined = MeetingDecoders::notice(
      202, object(R"({"interphoneid":"i1","from":"abcdef$1001","who":"abcdef$1002,1003"})"));
  ASSERT_TRUE(joined && joined->interphone);
  EXPECT_EQ(joined->interphone->fromVoip, "1001");
  // "who" is split at the comma and the tag is removed per part, so "abcdef$1002,1003" gives
  // "1002" and "1003".
  EXPECT_EQ(joined->interphone->joinArr, (std::vector<std::string>{"1002", "1003"}));
  EXPECT_FALSE(joined->interphone->exitArr);

  auto mic = MeetingDecoders::notice(205, object(R"({"who":"1002"})"));
  EXPECT_EQ(mic->interphone->voip, "1002");
  EXPECT_FALSE(mic->interphone->joinArr);

  auto voiceJoin =
      MeetingDecoders::notice(301, object(R"({"chatroomid":"r1","who":"80000000000001"})"));
  ASSERT_TRUE(voiceJoin && voiceJoin->voice);
  EXPECT_EQ(voiceJoin->voice->roomNo, "r1");
  ASSERT_TRUE(voiceJoin->voice->joinArr);
  EXPECT_TRUE(voiceJoin->voice->joinArr->at(0)->isVoIP);
  auto emptyWho = MeetingDecoders::notice(301, object(R"({"who":""})"));
  // A "who" that is present but empty gives a list with one empty account, while a missing "who"
  // leaves the list unset.
  ASSERT_EQ(emptyWho->voice->joinArr->size(), 1u);
  EXPECT_EQ(emptyWho->voice->joinArr->at(0)->account, "");
  EXPECT_FALSE(MeetingDecoders::notice(301, object("{}"))->voice->joinArr);

  auto dismissed = MeetingDecoders::notice(303, object(R"({"chatroomid":"r1"})"));
  EXPECT_EQ(dismissed->voice->roomNo, "r1");
  EXPECT_FALSE(dismissed->voice->who);
  auto refused = MeetingDecoders::notice(306, object(R"({"who":"a,b"})"));
  EXPECT_EQ(refused->voice->refuseArr->size(), 2u);

  auto removed = MeetingDecoders::notice(
      604, object(R"({"roomid":"v1","who":"1002","videostate":2,"videosource":"s"})"));
  ASSERT_TRUE(removed && removed->video);
  EXPECT_EQ(removed->video->who->account, "1002");
  EXPECT_EQ(removed->video->videoState, 2);
  EXPECT_EQ(removed->video->videoSource, "s");
  EXPECT_TRUE(MeetingDecoders::notice(607, object(R"({"who":"1"})"))->video->who);
  // For 607 the account object exists even without "who", with its text absent; for 303 above, the
  // pointer itself is unset.
  EXPECT_FALSE(MeetingDecoders::notice(607, object("{}"))->video->who->account);
  EXPECT_EQ(MeetingDecoders::notice(609, object(R"({"who":"a"})"))->video->refuseArr->size(), 1u);

  // These codes lie just outside the three ranges: 207 follows 206, 300 and 307 enclose 301-306,
  // and 600 and 610 enclose 601-609.
  for (uint32_t code : {207u, 300u, 307u, 600u, 610u, 0u}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(MeetingDecoders::notice(code, object(R"({"who":"a"})")));
  }
}

}  // namespace
