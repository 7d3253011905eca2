/*
 * Decides whether a message may be sent and under which kind its file travels. refusalOf stops at
 * the first check that fails, so a message with several faults reports just the earliest; nullopt
 * means it passed. uploadKindOf is a separate lookup that repeats none of those checks. Both only
 * read the message and keep no state.
 */
#include "engine/client/MessageSendCheck.h"

#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/Text.h"

namespace MessageSendCheck {

namespace {

constexpr int kKindUncompressedFile = 7;

Refusal refusal(int64_t code, const char* description, bool withMessage = true) {
  return {ECError::errorWithNSError(code, description), withMessage};
}

// A plain range test, so it also admits kind 5; such a message is then refused for its missing
// path.
bool isFileKind(int64_t kind) { return kind >= kECMessageBodyVoice && kind <= kECMessageBodyFile; }

}  // namespace

std::optional<Refusal> refusalOf(const ECMessage& message, bool loggedIn) {
  if (!loggedIn) return refusal(kECErrNotLoggedIn, "未登录到云平台");
  if (message.to.empty()) return refusal(kECErrMissingArgument, "接收者为空");
  if (platform::Text::utf16Length(message.to) > kMaxReceiverLength) {
    return refusal(kECErrMissingArgument, "接收者账号长度超过64位");
  }
  const int64_t kind = message.bodyType();
  if (kind != kECMessageBodyText && !isFileKind(kind)) {
    return refusal(kECErrWrongArgument, "确认传入的类型是否正确");
  }
  if (kind == kECMessageBodyText) {
    const auto* body = dynamic_cast<const ECTextMessageBody*>(message.messageBody.get());
    // Exactly 2048 units pass, 2049 are refused.
    if (body && platform::Text::utf16Length(body->text) > kMaxTextLength) {
      return refusal(kECErrTextTooLong, "发送文本内容超过2048字符");
    }
    return std::nullopt;
  }
  // Kind 5 has no body class: a bare body claims no path.
  const auto* file = dynamic_cast<const ECFileMessageBody*>(message.messageBody.get());
  if (!file || file->localPath.empty()) {
    return refusal(kECErrMissingArgument, "文件路径为空", /*withMessage=*/false);
  }
  return std::nullopt;
}

int uploadKindOf(const ECMessage& message) {
  const auto* file = dynamic_cast<const ECFileMessageBody*>(message.messageBody.get());
  // Only the file kind can become 7: another file body with isCompress false keeps its own kind.
  if (file && file->messageBodyType() == kECMessageBodyFile && !file->isCompress) {
    return kKindUncompressedFile;
  }
  return static_cast<int>(message.bodyType());
}

}  // namespace MessageSendCheck
