/*
 * Fills a new message's session and group flag from its receiver.
 */
#include "engine/client/ECMessage.h"

ECMessage::ECMessage(std::string receiver, std::shared_ptr<ECMessageBody> body)
    : to(std::move(receiver)), messageBody(std::move(body)), isRead(true) {
  // Read from the member, because the parameter has already been moved away.
  sessionId = to;
  isGroup = ECIsGroupId(to);
}
