/*
 * Fills a reply's plain fields by key, then builds `user` separately, since it is not among
 * kProperties.
 */
#include "app/feed/CommentDetailModel.h"

#include "app/shell/UserInformation.h"

CommentDetailModel::CommentDetailModel() = default;
CommentDetailModel::~CommentDetailModel() = default;

std::shared_ptr<CommentDetailModel> CommentDetailModel::parseDetailCommentWidthDictionary(
    const nlohmann::json& dictionary) {
  auto reply = objectWithDictionary(dictionary);
  nlohmann::json user;
  // On a const json, operator[] requires an existing key, so contains() comes first.
  if (dictionary.is_object() && dictionary.contains("user")) user = dictionary["user"];
  reply->user = UserInformation::objectWithDictionary(user);
  return reply;
}
