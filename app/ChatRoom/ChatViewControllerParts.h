#pragma once

#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewTextCell.h"

// What the chat screen's files share; not for other users.
namespace chatscreen {

// The screen width (layouts scale by it over 375).
double W();

// The row of a voice, video, picture or file message until their own cells exist: the text cell
// showing the kind's preview word ("[语音]", "[视频]", "[图片]", "[文件]").
class PreviewCell : public ChatViewTextCell {
 public:
  PreviewCell(bool isSender, std::string reuseIdentifier);
  static double getHightOfCellViewWith(const ECMessage& message);

 protected:
  std::string bodyText() override;
};

}  // namespace chatscreen
