#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/client/ECError.h"

class ECMessage;
class ECProgressDelegate;

// The chat operations of the message manager. Called on the main thread; each completion runs on
// the main thread (a refusal 0.5 seconds after the call, on the calling thread's run loop) and
// receives the caller's own message. A completion may be empty: the request still goes out, and
// its result is dropped.
class ECChatManager {
 public:
  using MessageCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECMessage>& message)>;

  virtual ~ECChatManager() = default;

  // Sends `message` (state 1 at once; 0 or -1 when its result comes) and returns its id: the
  // time text, or "<link id>|<client number>" once the core accepted it with a completion.
  // Refusals: 170003 not logged in, 170002 no or too long receiver or no file path, 170012 a
  // kind that cannot be sent, 170001 a text over 2048 units, 170004 the core did not accept.
  virtual std::string sendMessage(const std::shared_ptr<ECMessage>& message,
                                  std::weak_ptr<ECProgressDelegate> progress,
                                  MessageCompletion completion) = 0;
  // Downloads the body's file to its localPath (state 1, then 2 or 3).
  virtual void downloadMediaMessage(const std::shared_ptr<ECMessage>& message,
                                    std::weak_ptr<ECProgressDelegate> progress,
                                    MessageCompletion completion) = 0;
  // Downloads an image's or a video's thumbnail to its thumbnailLocalPath.
  virtual void downloadThumbnailMessage(const std::shared_ptr<ECMessage>& message,
                                        std::weak_ptr<ECProgressDelegate> progress,
                                        MessageCompletion completion) = 0;
  // Deletes a received one-to-one message on the server; the completion gets the server's reason.
  virtual void deleteMessage(const std::shared_ptr<ECMessage>& message,
                             MessageCompletion completion) = 0;
};
