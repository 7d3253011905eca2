/*
 * Builds alert actions and runs their handlers. Title and style are fixed at construction, and an
 * action made without a handler is valid: running it does nothing.
 */
#include "platform/uikit/UIAlertAction.h"

UIAlertAction::UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(std::string title,
                                                              UIAlertActionStyle style,
                                                              Handler handler) {
  return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
}

void UIAlertAction::run() {
  if (!handler_) return;
  Handler handler = handler_;  // the handler may drop the action
  handler(*this);
}
