/*
 * Checks the shared settings object from its stored preferences up to the names it finds for
 * session ids. The tests go through state(), which hands out one instance for the whole process,
 * so several of them clear or put back what they touch. Stored values are checked twice, through
 * the getters and in the place they rest: the defaults file, the keychain or the copied
 * configuration. The naming test also plays the engine: it takes the client number of a recorded
 * request and fires the matching callback with it.
 */
#include "app/ChatRoom/DemoGlobalClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupManagerImpl.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Keychain.h"
#include "platform/uikit/UIImage.h"

namespace {

using chatroom::test::NotificationLog;
using chatroom::test::RecordingAddressBook;

DemoGlobalClass& state() { return DemoGlobalClass::sharedInstance(); }

// Reads the whole file in one go; a file that can't be opened gives an empty string, not an error.
std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DemoGlobalClassTest : public FakeCoreDeviceTest {};

TEST_F(DemoGlobalClassTest, StoredValuesReadTheirDefaultsUntilSet) {
  EXPECT_TRUE(state().isMessageSound());
  EXPECT_TRUE(state().isMessageShake());
  EXPECT_FALSE(state().isPlayEar());
  EXPECT_EQ(state().loginAuthType(), 1u);
  EXPECT_EQ(state().sex(), 0);
  EXPECT_EQ(state().dataVersion(), 0u);
  // A name that was not set reads as no value, which differs from an empty string.
  EXPECT_EQ(state().userName(), std::nullopt);
  EXPECT_EQ(state().nickName(), std::nullopt);

  // A stored 0 reads back as 1, just as when nothing is stored, while 3 comes back unchanged.
  state().setLoginAuthType(0);
  EXPECT_EQ(state().loginAuthType(), 1u);
  state().setLoginAuthType(3);
  EXPECT_EQ(state().loginAuthType(), 3u);
  state().setIsMessageSound(false);
  state().setIsPlayEar(true);
  EXPECT_FALSE(state().isMessageSound());
  EXPECT_TRUE(state().isPlayEar());
  // Written at once: the file holds them.
  EXPECT_NE(contentOf(platform::UserDefaults::standardPath()).find("message_sound"),
            std::string::npos);
}

TEST_F(DemoGlobalClassTest, ProfileKeysFollowTheUserName) {
  state().setUserName("1001");
  state().setNickName("Ann");
  state().setSex(2);
  // This value needs more than 32 bits, so a narrower type anywhere on the way to the store would
  // lose it.
  state().setDataVersion(uint64_t{1} << 60);
  // The profile getters now look under the second user's keys, where nothing is stored yet, so the
  // defaults come back.
  state().setUserName("2002");
  EXPECT_EQ(state().nickName(), std::nullopt);
  EXPECT_EQ(state().sex(), 0);
  state().setNickName("Bob");
  // Switching users erases nothing: the first user's values are found again under their own keys.
  state().setUserName("1001");
  EXPECT_EQ(state().nickName(), "Ann");
  EXPECT_EQ(state().sex(), 2);
  EXPECT_EQ(state().dataVersion(), uint64_t{1} << 60);
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  // The key is the user name, an underscore and the field, so "1001" and "nickName" give
  // "1001_nickName".
  EXPECT_EQ(defaults.stringForKey("1001_nickName"), "Ann");
  EXPECT_EQ(defaults.stringForKey("2002_nickName"), "Bob");
  state().setUserName(std::nullopt);
  EXPECT_TRUE(defaults.objectForKey(DemoGlobalClass::kUserNameKey).is_null());
}

TEST_F(DemoGlobalClassTest, ThePasswordRestsOnlyInTheKeychainStore) {
  state().setUserPassword("s3cret-pw");
  EXPECT_EQ(state().userPassword(), "s3cret-pw");
  // Writes the defaults out first, so that the search below runs over their current content.
  platform::UserDefaults::standardUserDefaults().synchronize();
  EXPECT_EQ(contentOf(platform::UserDefaults::standardPath()).find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(platform::Keychain::standard().passwordForService(DemoGlobalClass::kPasswordService,
                                                              DemoGlobalClass::kUserPasswordKey),
            "s3cret-pw");
  state().setUserPassword(std::nullopt);
  EXPECT_EQ(state().userPassword(), std::nullopt);
}

TEST_F(DemoGlobalClassTest, AppConfigIsCopiedOnceAndReadFromTheCopy) {
  const std::string copy = platform::Folders::documents() + "/AppConfig.plist";
  state().readAppConfig();
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(state().appKey(), "8a92ad44a27df5bf0790ed121b7328d2");
  EXPECT_EQ(state().appToken(), "3f6b9e2d7c1a48f5b0e4d9c2a7f1e6b3");

  // The temporary stream closes at the end of this statement, so the new text is on disk before
  // the next read. It holds only AppKey, which shows that missing keys are not filled in from the
  // resources.
  std::ofstream(copy) << "<plist><dict><key>AppKey</key><string>mine</string></dict></plist>";
  state().readAppConfig();
  EXPECT_EQ(state().appKey(), "mine");  // never refreshed from the resources
  EXPECT_EQ(state().appToken(), std::nullopt);

  // Text that can't be parsed leaves no dictionary at all; the values of the earlier read don't
  // linger.
  std::ofstream(copy) << "not a list";
  state().readAppConfig();
  EXPECT_EQ(state().appinfoDic(), std::nullopt);
  // With the copy gone, the next read makes a new one from the resources.
  std::filesystem::remove(copy);
  state().readAppConfig();
  EXPECT_EQ(state().appKey(), "8a92ad44a27df5bf0790ed121b7328d2");
}

TEST_F(DemoGlobalClassTest, NamesOfSessionIdsInTheirOrder) {
  device();
  IMMsgDBAccess::sharedInstance().openDatabaseWithUserName("1001");
  auto groups = std::make_shared<ECGroupManagerImpl>();
  state().setGroupManagerForTest([groups] { return groups; });
  auto book = std::make_shared<RecordingAddressBook>();
  // The second contact has an empty name, to show that such an entry counts as no match.
  book->names = {{"13800000001", "通讯录里的人"}, {"13800000002", ""}};
  AddressBookChecker::install(book);
  IMMsgDBAccess::sharedInstance().addUserName("13800000002", "昵称", 1);

  // The lookups go down the order of sources: the empty id, the fixed ids, the address book, the
  // stored nickname and at last the id itself.
  EXPECT_EQ(state().getOtherNameWithPhone(""), "");
  EXPECT_EQ(state().getOtherNameWithPhone("10089"), "系统通知");
  EXPECT_EQ(state().getOtherNameWithPhone(kECDeskAccount), "在线客服");
  EXPECT_EQ(state().getOtherNameWithPhone("13800000001"), "通讯录里的人");
  EXPECT_EQ(state().getOtherNameWithPhone("13800000002"), "昵称");  // empty contact name
  EXPECT_EQ(state().getOtherNameWithPhone("13800000003"), "13800000003");

  // An unknown group: its id, while one request for its details is out.
  NotificationLog reloads({DemoGlobalClass::kReloadSessionGroupNotification});
  // Two lookups in a row cause one request, because the first is still unanswered.
  EXPECT_EQ(state().getOtherNameWithPhone("g7"), "g7");
  EXPECT_EQ(state().getOtherNameWithPhone("g7"), "g7");
  auto asked = core_.callsOf("getGroupDetail");
  ASSERT_EQ(asked.size(), 1u);
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onQueryGroupDetail(asked[0].clientNo, 171139, "");
  });
  EXPECT_EQ(state().getOtherNameWithPhone("g7"), "g7");  // failed: asked again
  asked = core_.callsOf("getGroupDetail");
  ASSERT_EQ(asked.size(), 2u);
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onQueryGroupDetail(asked[1].clientNo, 200, R"({"name":"登山队","isDiscuss":false})");
  });
  // One reload in total: the failed answer posted none, and the successful one carries the group's
  // id as its object.
  ASSERT_EQ(reloads.count(DemoGlobalClass::kReloadSessionGroupNotification), 1u);
  EXPECT_EQ(*reloads.entries()[0].notification.objectAs<std::string>(), "g7");
  EXPECT_EQ(state().getOtherNameWithPhone("g7"), "登山队");
  // The count stays at two, since the name now comes from the details already received.
  EXPECT_EQ(core_.callsOf("getGroupDetail").size(), 2u);

  EXPECT_EQ(state().getOtherImageWithPhone("g7")->name(), "morentouxiang");
  EXPECT_FALSE(state().getOtherImageWithPhone("1")->isPlaceholder());
  EXPECT_FALSE(state().isSDKSupportVoIP());
  EXPECT_FALSE(state().isDiscussGroupOfId("g7"));
  // Both replacements sit in shared state and would reach later tests if left in place.
  AddressBookChecker::install(nullptr);
  state().setGroupManagerForTest({});
}

TEST_F(DemoGlobalClassTest, IntercomListKeepsOneOfEachInOrder) {
  // Empties whatever the shared list still holds, since the comparisons below expect exact
  // contents.
  for (const std::string& id : state().interphoneArray()) state().removeInterphone(id);
  EXPECT_TRUE(state().addInterphone("i1"));
  EXPECT_TRUE(state().addInterphone("i2"));
  // A duplicate is refused with false and leaves the order alone; removing an unknown id also
  // returns false.
  EXPECT_FALSE(state().addInterphone("i1"));
  EXPECT_FALSE(state().removeInterphone("i9"));
  EXPECT_EQ(state().interphoneArray(), (std::vector<std::string>{"i1", "i2"}));
  EXPECT_TRUE(state().removeInterphone("i1"));
  EXPECT_EQ(state().interphoneArray(), (std::vector<std::string>{"i2"}));
  state().removeInterphone("i2");
}

}  // namespace
