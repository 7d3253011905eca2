#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;

// The row of both host rankings: the place, the circular head picture, the nickname with a seat
// badge right behind it, the score text and the follow button. It shows what it is given; the
// list sets the buttons' tags and targets. Main thread.
class RankingListViewTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kPlaceholderHead = "morentouxiang";
  static constexpr const char* kSeatImage = "place";

  RankingListViewTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  // Fills and lays out the whole row: the place text, the head picture address, the nickname,
  // the score text, the follow button's image name and the host's order flag as text (the badge
  // "place" shows when the flag does not read as a non-zero integer). Every element and frame is
  // set on each fill, the follow button's image when it is another.
  void showData(const std::string& ranking, const std::string& headPicture, const std::string& name,
                const std::string& fraction, const std::string& addImage,
                const std::string& seatImage);

  // A host's part of a fill, worked out once from showData's texts (the head picture's address,
  // the nickname's width, whether the badge shows), for a list that fills rows again and again.
  struct Host {
    Host(const std::string& headPicture, std::string name, std::string fraction,
         const std::string& seatImage);
    std::optional<std::string> headPictureURL;
    std::string name;
    double nameWidth;
    std::string fraction;
    bool showsSeat;
  };
  // showData with the host's part made beforehand: the same row.
  void showData(const std::string& ranking, const Host& host, const std::string& addImage);

  std::shared_ptr<UILabel> rankingLabel;
  std::shared_ptr<UIButton> headerButton;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UIImageView> seatImageView;
  std::shared_ptr<UILabel> fractionLabel;
  std::shared_ptr<UIButton> addImageView;
};
