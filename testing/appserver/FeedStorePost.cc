// The feed store's photo posting: "userPic/savePic1.do", a multipart upload of the picture
// ("myPic") with a text caption ("picDesc") or a voice caption ("myPic1", "voiceLen").
#include <charconv>
#include <cstring>

#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/FeedStore.h"

namespace testbed {
namespace {

// Sits between the server root and the photo id in a voice address, as in /palvor/voice/31.
constexpr const char* kVoiceRoute = "/palvor/voice/";

nlohmann::json refusedPost(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

// With duplicate names the first part wins. The pointer refers into the request, so it must not
// outlive it.
const AppServerPart* partNamed(const AppServerRequest& request, std::string_view name) {
  for (const AppServerPart& part : request.parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

// The client labels its JPEG "image/png": what counts is what the bytes are.
bool isPicture(const std::string& bytes) {
  static const std::string kJpeg = "\xFF\xD8\xFF";
  static const std::string kPng = "\x89PNG\r\n\x1A\n";
  // compare clips to the bytes present, so an upload shorter than the signature simply fails to
  // match.
  return bytes.compare(0, kJpeg.size(), kJpeg) == 0 || bytes.compare(0, kPng.size(), kPng) == 0;
}

bool isWave(const std::string& bytes) {
  // The length test must come first, because compare at offset 8 throws on a shorter string. Bytes
  // 4 to 7 hold the RIFF size and are not checked.
  return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;
}

std::optional<double> seconds(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "60.000000" gives 60, while "3.0s" stops at the s and is
  // refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// All checks run before addPhotoLocked, so a refused post leaves the store unchanged. This method
// takes no lock itself.
nlohmann::json FeedStore::savePicLocked(const AppServerRequest& request) {
  if (!request.multipart) return refusedPost("请上传图片");
  int64_t userId = 0;
  const std::string id = request.field("userId");
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), userId);
  // An id without an account gets the same refusal as a malformed one.
  if (id.empty() || error != std::errc() || end != id.data() + id.size() ||
      publicUser(userId).empty()) {
    return refusedPost("请先登录");
  }
  const AppServerPart* picture = partNamed(request, "myPic");
  if (!picture || !isPicture(picture->data)) return refusedPost("请上传图片");
  const AppServerPart* voice = partNamed(request, "myPic1");
  std::optional<double> voiceLen;
  if (voice) {
    // The length is read only when a voice part came along; without one, a voiceLen field is
    // ignored.
    voiceLen = seconds(request.field("voiceLen"));
    if (!isWave(voice->data) || !voiceLen) return refusedPost("语音格式错误");
  }
  nlohmann::json record = {
      {"userId", userId},
      {"picDesc", request.field("picDesc")},
      {"createTime",
       platform::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(platform::Date::now())},
  };
  const int64_t picId = addPhotoLocked(std::move(record));
  postedPictures_[picId] = picture->data;
  if (voice) {
    // The record was moved into the store, so the voice fields have to be added to the stored
    // copy.
    Photo* photo = photoLocked(picId);
    photo->record["voiceLen"] = *voiceLen;
    // The file base ends in the photo route, so cutting there leaves the server root. Without that
    // route the voice bytes are still kept, but voiceUrl stays unset.
    const size_t routeAt = fileBase_.rfind(kFileRoute);
    if (routeAt != std::string::npos) {
      photo->record["voiceUrl"] =
          fileBase_.substr(0, routeAt) + kVoiceRoute + std::to_string(picId);
    }
    voiceFiles_[picId] = VoiceFile{voice->data, std::to_string(picId) + ".wav"};
  }
  return {{"success", true}, {"message", "发布成功"}, {"rows", picId}};
}

}  // namespace testbed
