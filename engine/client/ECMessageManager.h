#pragma once

#include "engine/client/ECChatManager.h"
#include "engine/client/ECDeskManager.h"

// The message manager the application reaches through ECDevice::messageManager: the chat and the
// customer-desk operations.
class ECMessageManager : public ECChatManager, public ECDeskManager {
 public:
  ~ECMessageManager() override = default;
};
