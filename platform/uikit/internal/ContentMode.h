#pragma once

#include "platform/uikit/UIView.h"

namespace platform::uikit {

// Where content of `size` goes in `bounds` under a view's content mode.
CGRect contentRect(UIViewContentMode mode, CGRect bounds, CGSize size);

}  // namespace platform::uikit
