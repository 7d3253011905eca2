#pragma once

#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewTextCell.h"

// What the chat screen's files share; not for other users.
namespace chatscreen {

// The screen width (layouts scale by it over 375).
double W();

}  // namespace chatscreen
