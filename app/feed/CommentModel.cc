/*
 * Builds a comment in two steps: the keyed fields first, then the nested replies and writer, which
 * kProperties does not cover.
 */
#include "app/feed/CommentModel.h"

#include "app/feed/CommentDetailModel.h"
#include "app/shell/UserInformation.h"

CommentModel::CommentModel() = default;
CommentModel::~CommentModel() = default;

namespace {

// Gives null for a missing key or a non-object, so callers need no checks of their own.
nlohmann::json member(const nlohmann::json& dictionary, const char* key) {
  if (!dictionary.is_object()) return nullptr;
  auto found = dictionary.find(key);
  return found != dictionary.end() ? *found : nlohmann::json();
}

}  // namespace

std::shared_ptr<CommentModel> CommentModel::parseCommentWidthDictionary(
    const nlohmann::json& dictionary) {
  auto comment = objectWithDictionary(dictionary);
  nlohmann::json replies = member(dictionary, "tuserPicComments");
  if (replies.is_array()) {
    for (const nlohmann::json& reply : replies) {
      // Parsing a non-object would add a blank reply, so it is skipped.
      if (!reply.is_object()) continue;
      comment->tuserPicComments.push_back(
          CommentDetailModel::parseDetailCommentWidthDictionary(reply));
    }
  }
  comment->user = UserInformation::objectWithDictionary(member(dictionary, "user"));
  return comment;
}
