#pragma once

#include <array>
#include <memory>
#include <vector>

#include "app/shell/BaseObject.h"

class CommentDetailModel;
class UserInformation;

// One top-level comment on a photo with the flat list of every reply in its thread. The eleven
// fields hold the comment's JSON values as received (null while absent); `user` is its writer,
// never null once parsed. Main thread.
class CommentModel : public BaseObjectModel<CommentModel> {
 public:
  CommentModel();
  ~CommentModel() override;

  nlohmann::json commentId;          // number
  nlohmann::json commentContent;     // text
  nlohmann::json commenterId;        // number, the writer
  nlohmann::json commentederId;      // number, the photo's poster for a comment on the photo
  nlohmann::json pcId;               // number, the photo
  nlohmann::json fatherCommentId;    // number, 0 for a comment on the photo
  nlohmann::json createTime;         // text
  nlohmann::json commenterNickName;  // text
  nlohmann::json commentedNickName;  // text
  nlohmann::json commentCount;       // number
  nlohmann::json dateTime;           // text, the time as displayed
  std::vector<std::shared_ptr<CommentDetailModel>> tuserPicComments;  // in the server's order
  std::shared_ptr<UserInformation> user;

  static constexpr std::array kProperties = {
      Property{"commentId", &CommentModel::commentId},
      Property{"commentContent", &CommentModel::commentContent},
      Property{"commenterId", &CommentModel::commenterId},
      Property{"commentederId", &CommentModel::commentederId},
      Property{"pcId", &CommentModel::pcId},
      Property{"fatherCommentId", &CommentModel::fatherCommentId},
      Property{"createTime", &CommentModel::createTime},
      Property{"commenterNickName", &CommentModel::commenterNickName},
      Property{"commentedNickName", &CommentModel::commentedNickName},
      Property{"commentCount", &CommentModel::commentCount},
      Property{"dateTime", &CommentModel::dateTime},
  };

  // A comment from one comment dictionary: the eleven keys above by exact name; one reply per
  // dictionary of the array under "tuserPicComments" (an empty list when it is absent, null or no
  // array); `user` filled by key from the dictionary under "user". A dictionary, or a "user",
  // that is no JSON object counts as empty.
  static std::shared_ptr<CommentModel> parseCommentWidthDictionary(
      const nlohmann::json& dictionary);
};
