#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/client/ECError.h"

class ECMessage;
class ECProgressDelegate;
class ECSountTouchConfig;
class ECVoiceMessageBody;

// The chat operations of the message manager. Called on the main thread; each completion runs on
// the main thread (a refusal 0.5 seconds after the call, on the calling thread's run loop) and
// receives the caller's own message. A completion may be empty: the request still goes out, and
// its result is dropped.
class ECChatManager {
 public:
  using MessageCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECMessage>& message)>;

  using VoiceCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECVoiceMessageBody>& body)>;
  using PlayCompletion = std::function<void(const ECError& error)>;
  using ChangeVoiceCompletion = std::function<void(
      const ECError& error, const std::string& source, const std::string& destination)>;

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

  // --- Voice messages (on a thread that pumps its run loop: timers and 0.5 s steps run there).
  // Records into the body's localPath; `error` hears 170005 when a recording runs, else it is
  // the completion the recording ends with unless a stop replaces it: 170006 with the body and
  // its duration when the recording reached 60 seconds. The delegate hears the input level.
  virtual void startVoiceRecording(const std::shared_ptr<ECVoiceMessageBody>& voice,
                                   VoiceCompletion error) = 0;
  // Ends the recording: 0.5 s later 200, 170008 (under a second) or 170011 (no file) with the
  // body and its duration (file size / 650); 170007 without a body when nothing records.
  virtual void stopVoiceRecording(VoiceCompletion completion) = 0;
  // Plays the body's AMR file; 200 at its end, 170011 when it is missing or cannot be played.
  // Stopping, or a new playback, ends it without its completion.
  virtual void playVoiceMessage(const std::shared_ptr<ECVoiceMessageBody>& voice,
                                PlayCompletion completion) = 0;
  virtual bool stopPlayingVoiceMessage() = 0;
  // Writes a changed-voice AMR copy of `source` to `destination` (200), or refuses with 170002
  // or 170011 and a description.
  virtual void changeVoice(const std::string& source, const std::string& destination,
                           const std::shared_ptr<ECSountTouchConfig>& config,
                           ChangeVoiceCompletion completion) = 0;
};
