#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/client/ECChatManager.h"
#include "engine/client/ECError.h"

// The customer-desk operations of the message manager. Threads and refusals as ECChatManager.
class ECDeskManager {
 public:
  // The error and the agent id (none when the agent id was empty).
  using AgentCompletion =
      std::function<void(const ECError& error, const std::optional<std::string>& agentId)>;

  virtual ~ECDeskManager() = default;

  // Refusals: 170003 not logged in, 170002 an empty agent id; the core's code when it refuses.
  virtual void startConsultationWithAgent(const std::string& agentId,
                                          AgentCompletion completion) = 0;
  virtual void finishConsultationWithAgent(const std::string& agentId,
                                           AgentCompletion completion) = 0;
  // Sends a message to the desk, with the checks and results of ECChatManager::sendMessage.
  virtual std::string sendToDeskMessage(const std::shared_ptr<ECMessage>& message,
                                        std::weak_ptr<ECProgressDelegate> progress,
                                        ECChatManager::MessageCompletion completion) = 0;
};
