#pragma once

#include <cstdint>
#include <string>

// The content of a chat message, one kind per class: text (1), voice (2), video (3), image (4),
// file (6) and call record (7). A bare body reads kind 0; no kind is 5. Plain values shared by the
// application and the client library; the library changes the download states while it
// downloads. No locks: one request at a time on a message, from the main thread.
//
// The family of body classes lives in this one header: each is a handful of fields.
class ECMessageBody {
 public:
  virtual ~ECMessageBody() = default;
  int64_t messageBodyType() const { return messageBodyType_; }

 protected:
  explicit ECMessageBody(int64_t kind = 0) : messageBodyType_(kind) {}

 private:
  int64_t messageBodyType_;
};

inline constexpr int64_t kECMessageBodyText = 1;
inline constexpr int64_t kECMessageBodyVoice = 2;
inline constexpr int64_t kECMessageBodyVideo = 3;
inline constexpr int64_t kECMessageBodyImage = 4;
inline constexpr int64_t kECMessageBodyFile = 6;
inline constexpr int64_t kECMessageBodyCall = 7;

// Download states of a file and of a thumbnail.
inline constexpr uint64_t kECMediaDownloadNone = 0;
inline constexpr uint64_t kECMediaDownloading = 1;
inline constexpr uint64_t kECMediaDownloadSuccessed = 2;
inline constexpr uint64_t kECMediaDownloadFailure = 3;

class ECTextMessageBody : public ECMessageBody {
 public:
  ECTextMessageBody() : ECMessageBody(kECMessageBodyText) {}
  explicit ECTextMessageBody(std::string text)
      : ECMessageBody(kECMessageBodyText), text(std::move(text)) {}

  std::string text;
  std::string serverTime;  // never filled by the library
};

// A file on the phone (`localPath`) and on the file server (`remotePath`). `displayName` and
// `remotePath` of a received message are the sender's texts as they came: the library builds no
// local path from them.
class ECFileMessageBody : public ECMessageBody {
 public:
  ECFileMessageBody() : ECMessageBody(kECMessageBodyFile) {}
  ECFileMessageBody(std::string localPath, std::string displayName)
      : ECMessageBody(kECMessageBodyFile),
        displayName(std::move(displayName)),
        localPath(std::move(localPath)) {}

  std::string displayName;
  std::string serverTime;  // never filled by the library
  std::string localPath;
  std::string remotePath;
  int64_t fileLength = 0;
  // A file (kind 6) is compressed by the core before upload; false sends it as is, as kind 7.
  bool isCompress = true;
  uint64_t mediaDownloadStatus = kECMediaDownloadNone;

 protected:
  explicit ECFileMessageBody(int64_t kind) : ECMessageBody(kind) {}
  ECFileMessageBody(int64_t kind, std::string localPath, std::string displayName)
      : ECMessageBody(kind), displayName(std::move(displayName)), localPath(std::move(localPath)) {}
};

class ECVoiceMessageBody : public ECFileMessageBody {
 public:
  ECVoiceMessageBody() : ECFileMessageBody(kECMessageBodyVoice) {}
  ECVoiceMessageBody(std::string localPath, std::string displayName)
      : ECFileMessageBody(kECMessageBodyVoice, std::move(localPath), std::move(displayName)) {}

  bool isPlay = false;   // the application's own flag
  int64_t duration = 0;  // seconds of a recording
};

// A file with a thumbnail: an image or a video.
class ECThumbnailMessageBody : public ECFileMessageBody {
 public:
  uint64_t thumbnailDownloadStatus = kECMediaDownloadNone;
  std::string thumbnailLocalPath;
  std::string thumbnailRemotePath;

 protected:
  explicit ECThumbnailMessageBody(int64_t kind) : ECFileMessageBody(kind) {}
  ECThumbnailMessageBody(int64_t kind, std::string localPath, std::string displayName)
      : ECFileMessageBody(kind, std::move(localPath), std::move(displayName)) {}
};

class ECImageMessageBody : public ECThumbnailMessageBody {
 public:
  ECImageMessageBody() : ECThumbnailMessageBody(kECMessageBodyImage) {}
  ECImageMessageBody(std::string localPath, std::string displayName)
      : ECThumbnailMessageBody(kECMessageBodyImage, std::move(localPath), std::move(displayName)) {}
};

class ECVideoMessageBody : public ECThumbnailMessageBody {
 public:
  ECVideoMessageBody() : ECThumbnailMessageBody(kECMessageBodyVideo) {}
  ECVideoMessageBody(std::string localPath, std::string displayName)
      : ECThumbnailMessageBody(kECMessageBodyVideo, std::move(localPath), std::move(displayName)) {}
};

class ECCallMessageBody : public ECMessageBody {
 public:
  ECCallMessageBody() : ECMessageBody(kECMessageBodyCall) {}
  explicit ECCallMessageBody(std::string callText)
      : ECMessageBody(kECMessageBodyCall), callText(std::move(callText)) {}

  std::string callText;
  int64_t calltype = 0;
};
