#pragma once

#include <array>
#include <memory>

#include "app/shell/BaseObject.h"

class UserInformation;

// One reply in a comment thread. The ten fields hold the reply's JSON values as received (null
// while absent); `user` is its writer, never null once parsed. Main thread.
class CommentDetailModel : public BaseObjectModel<CommentDetailModel> {
 public:
  CommentDetailModel();
  ~CommentDetailModel() override;

  nlohmann::json commentId;          // number
  nlohmann::json commentContent;     // text
  nlohmann::json commenterId;        // number, the writer
  nlohmann::json commentederId;      // number, the writer of what is answered
  nlohmann::json pcId;               // number, the photo
  nlohmann::json fatherCommentId;    // number, the comment or reply answered
  nlohmann::json createTime;         // text
  nlohmann::json commenterNickName;  // text
  nlohmann::json commentedNickName;  // text
  nlohmann::json commentCount;       // number
  std::shared_ptr<UserInformation> user;

  static constexpr std::array kProperties = {
      Property{"commentId", &CommentDetailModel::commentId},
      Property{"commentContent", &CommentDetailModel::commentContent},
      Property{"commenterId", &CommentDetailModel::commenterId},
      Property{"commentederId", &CommentDetailModel::commentederId},
      Property{"pcId", &CommentDetailModel::pcId},
      Property{"fatherCommentId", &CommentDetailModel::fatherCommentId},
      Property{"createTime", &CommentDetailModel::createTime},
      Property{"commenterNickName", &CommentDetailModel::commenterNickName},
      Property{"commentedNickName", &CommentDetailModel::commentedNickName},
      Property{"commentCount", &CommentDetailModel::commentCount},
  };

  // A reply from one reply dictionary: the ten keys above by exact name, and `user` filled by key
  // from the dictionary under "user". A dictionary, or a "user", that is no JSON object counts as
  // empty.
  static std::shared_ptr<CommentDetailModel> parseDetailCommentWidthDictionary(
      const nlohmann::json& dictionary);
};
