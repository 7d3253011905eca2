/*
 * Pins what a newly made record holds before anything fills it: optional fields are absent, which
 * differs from the empty text in declared, numbers start at 0 except messageId at -1, and isChunk
 * is false.
 */
#include <gtest/gtest.h>

#include "app/ChatRoom/IMConversation.h"
#include "app/ChatRoom/IMGroupInfo.h"
#include "app/ChatRoom/IMGroupNotice.h"
#include "app/ChatRoom/IMMessageObj.h"

namespace {

TEST(StoredChatModels, NewRecordsStartWithTheirInitialValues) {
  IMGroupNotice notice;
  EXPECT_EQ(notice.messageId, -1);
  EXPECT_EQ(notice.groupId, std::nullopt);
  IMGroupInfo group;
  EXPECT_EQ(group.declared, "");  // empty, not absent
  EXPECT_EQ(group.name, std::nullopt);
  EXPECT_EQ(group.count, 0);
  IMMessageObj message;
  EXPECT_FALSE(message.isChunk);
  EXPECT_EQ(message.duration, 0);
  EXPECT_EQ(message.content, std::nullopt);
  IMConversation conversation;
  EXPECT_EQ(conversation.type, 0);
  EXPECT_EQ(conversation.conversationId, std::nullopt);
}

}  // namespace
