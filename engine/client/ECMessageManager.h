#pragma once

#include "engine/client/ECChatManager.h"
#include "engine/client/ECDeskManager.h"
#include "engine/client/ECGroupManager.h"

// The message manager the application reaches through ECDevice::messageManager: the chat, the
// customer-desk and the group operations.
class ECMessageManager : public ECChatManager, public ECDeskManager, public virtual ECGroupManager {
 public:
  ~ECMessageManager() override = default;
};
