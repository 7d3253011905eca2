#pragma once

// The names and keys of the custom events the chat module's message cells send up the responder
// chain (UIResponder::dispatchCustomEventWithName); the chat screen compares names as texts.
// Each event carries one entry: the message under kResponderCustomECMessageKey, or for the resend
// event the cell under kResponderCustomTableCellKey.
namespace UIResponderCustom {

inline constexpr const char* kChatViewCellBubbleViewEvent =
    "KResponderCustomChatViewCellBubbleViewEvent";
// A portrait tap; the name ends in "Key" and serves as an event name.
inline constexpr const char* kECMessagePortraitImgKey = "KResponderCustomECMessagePortraitImgKey";
inline constexpr const char* kChatViewCellResendEvent = "KResponderCustomChatViewCellResendEvent";
inline constexpr const char* kChatViewTextCellBubbleViewEvent =
    "KResponderCustomChatViewTextCellBubbleViewEvent";
inline constexpr const char* kChatViewVoiceCellBubbleViewEvent =
    "KResponderCustomChatViewVoiceCellBubbleViewEvent";
inline constexpr const char* kChatViewImageCellBubbleViewEvent =
    "KResponderCustomChatViewImageCellBubbleViewEvent";
inline constexpr const char* kChatViewVideoCellBubbleViewEvent =
    "KResponderCustomChatViewVideoCellBubbleViewEvent";
inline constexpr const char* kChatViewFileCellBubbleViewEvent =
    "KResponderCustomChatViewFileCellBubbleViewEvent";
inline constexpr const char* kChatViewCallTextCellBubbleViewEvent =
    "KResponderCustomChatViewCallTextCellBubbleViewEvent";

inline constexpr const char* kECMessageKey = "KResponderCustomECMessageKey";
inline constexpr const char* kTableCellKey = "KResponderCustomTableCellKey";

}  // namespace UIResponderCustom
