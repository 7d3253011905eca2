// DemoEngine's picture step: an image message sent through the message manager (the core uploads
// the file, and the upload is the message's send) and the file of a received one downloaded from
// the download server the core chose.
#include <optional>

#include "apps/demo/DemoEngine.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECMessageManager.h"

namespace {

std::string errorText(const ECError& error) {
  std::string text = std::to_string(error.errorCode);
  if (!error.errorDescription.empty()) text += " (" + error.errorDescription + ")";
  return text;
}

// "/tmp/a/picture.jpg" gives "picture.jpg". Without a slash rfind returns npos, and npos + 1 wraps
// to 0, so the whole string is kept.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

bool DemoEngine::sendPicture(const std::string& receiver, const std::string& path) {
  say("-> ECMessageManager sendMessage:progress:completion: to " + receiver + ": image " +
      baseName(path));
  auto message = std::make_shared<ECMessage>(
      receiver, std::make_shared<ECImageMessageBody>(path, baseName(path)));
  std::optional<int64_t> code;
  // The returned id is not used; the step's result comes from the completion's code alone.
  device_->messageManager->sendMessage(
      message, {}, [&](const ECError& error, const std::shared_ptr<ECMessage>& sent) {
        say("<- completion of sendMessage:progress:completion: " + errorText(error) +
            " (the upload ended), state " + std::to_string(sent->messageState));
        code = error.errorCode;
      });
  return pumpUntil([&] { return code.has_value(); }) && *code == 200;
}

bool DemoEngine::downloadPicture(const std::string& folder, std::string* localPath) {
  std::shared_ptr<ECMessage> picture;
  // The condition does the work itself: each time it is evaluated it searches received_ and takes
  // out the first image message. Texts stay queued for awaitMessage.
  const bool arrived = pumpUntil([&] {
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      if (!dynamic_cast<ECImageMessageBody*>(it->message ? it->message->messageBody.get()
                                                         : nullptr)) {
        continue;
      }
      picture = it->message;
      // The message is copied to `picture` first, which keeps it alive, and the search returns
      // right away because erase invalidates `it`.
      received_.erase(it);
      return true;
    }
    return false;
  });
  if (!arrived) return false;
  auto* body = dynamic_cast<ECImageMessageBody*>(picture->messageBody.get());
  // Set before the request, since the body tells the download where to write. A display name
  // "picture.jpg" becomes "received-picture.jpg" in `folder`; baseName drops any directory part
  // the name has.
  body->localPath = folder + "/received-" + baseName(body->displayName);
  say("-> ECMessageManager downloadMediaMessage:progress:completion: " + body->remotePath);
  std::optional<int64_t> code;
  device_->messageManager->downloadMediaMessage(
      picture, {}, [&](const ECError& error, const std::shared_ptr<ECMessage>&) {
        say("<- completion of downloadMediaMessage:progress:completion: " + errorText(error));
        code = error.errorCode;
      });
  // *localPath is assigned only past this point, so a failed download leaves it untouched.
  if (!pumpUntil([&] { return code.has_value(); }) || *code != 200) return false;
  *localPath = body->localPath;
  return true;
}
