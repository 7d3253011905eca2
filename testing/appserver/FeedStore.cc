/*
 * Keeps the scenario's photos, likes and follows in memory and answers the feed requests from
 * them. The constructor fills the store, then answer() takes lock_ once and passes the request to
 * one handler, so each reply is built from one consistent state. List handlers collect pointers
 * into photos_, pageLocked cuts out the requested page, and rowLocked turns each photo into JSON.
 * Methods ending in "Locked" expect lock_ to be held already, while public ones such as follows()
 * and file() take it themselves; the mutex is not recursive, so a handler that called one of those
 * would deadlock.
 */
#include "testing/appserver/FeedStore.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

// The whole field must be a number: for "12a" from_chars reads 12 but stops before the "a", so the
// fallback is returned. Empty text and values too large for 64 bits give the fallback too; a
// negative number is accepted, so callers clamp or test the result.
int64_t integerField(const AppServerRequest& request, std::string_view name, int64_t fallback) {
  const std::string text = request.field(name);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

constexpr int kPictureSide = 48;

// "#RRGGBB" as 0xRRGGBB; otherwise a colour spread over the hue circle by `seed`.
uint32_t pictureColour(const nlohmann::json& record, int64_t seed) {
  const std::string text = record.value("colour", "");
  uint32_t value = 0;
  if (text.size() == 7 && text[0] == '#') {
    // Exactly six hex digits must be consumed. "#12G456" stops at the G and falls through to the
    // colour made from the seed.
    auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    if (error == std::errc() && end == text.data() + 7) return value;
  }
  // The unsigned product wraps at 32 bits, which sets neighbouring ids far apart. Each channel is
  // then folded into 64 to 223, so white text and the pale disc stay visible on it. Seed 1 gives
  // mixed 0x9E3779B1 and the colour 0xDE5799.
  const uint32_t mixed = static_cast<uint32_t>(seed) * 2654435761u;
  return (0x40 + (mixed >> 24) % 0xA0) << 16 | (0x40 + (mixed >> 16) % 0xA0) << 8 |
         (0x40 + (mixed >> 8) % 0xA0);
}

// The photo's picture: its colour with a pale disc in the upper right corner and the photo's id in
// white along the foot, so that a person tells the scenario's photos apart; the middle keeps the
// plain colour. JPEG bytes.
std::string photoJpeg(uint32_t rgb, int64_t picId) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPictureSide, kPictureSide);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
  // With a side of 48 the disc is centred at (38.4, 9.6) with radius 6.24, so it ends well above
  // the middle of the picture.
  cairo_arc(cr, kPictureSide * 0.8, kPictureSide * 0.2, kPictureSide * 0.13, 0, 2 * M_PI);
  cairo_fill(cr);
  const std::string id = std::to_string(picId);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, kPictureSide / 4.0);
  // Cairo places text by the left end of its baseline, not by its top corner, so the id stands on
  // y = 44.16 and grows upwards.
  cairo_move_to(cr, kPictureSide * 0.08, kPictureSide * 0.92);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, id.c_str());
  cairo_destroy(cr);
  // Drawing may still be pending in cairo; the flush has to come before the pixels are read
  // directly through cairo_image_surface_get_data.
  cairo_surface_flush(surface);

  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler must be in place before jpeg_create_compress, which already reports its own
  // failures through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer makes libjpeg allocate the output and enlarge it as needed. The
  // final pointer and size are stored by jpeg_finish_compress, and the memory then belongs to this
  // function.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kPictureSide;
  info.image_height = kPictureSide;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after because
  // the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> line(kPictureSide * 3);
  while (info.next_scanline < info.image_height) {
    // Rows are stepped by cairo's stride in bytes, which may include padding. Each RGB24 pixel is
    // a native 32-bit word with an unused top byte, so the shifts below give R, G, B in the order
    // libjpeg wants on either byte order.
    const auto* row = reinterpret_cast<const uint32_t*>(data + info.next_scanline * stride);
    for (int x = 0; x < kPictureSide; ++x) {
      line[x * 3] = (row[x] >> 16) & 0xFF;
      line[x * 3 + 1] = (row[x] >> 8) & 0xFF;
      line[x * 3 + 2] = row[x] & 0xFF;
    }
    JSAMPROW pointer = line.data();
    // This call advances info.next_scanline, which is what ends the loop.
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  cairo_surface_destroy(surface);
  // The bytes are copied before the free; jpeg_destroy_compress does not release the output
  // buffer.
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  free(buffer);
  return bytes;
}

}  // namespace

FeedStore::FeedStore(const nlohmann::json& scenario, UserRecord userRecord)
    : userRecord_(std::move(userRecord)) {
  // Photos are loaded before likes because a like is attached to its photo; one whose picId
  // matches no photo is dropped. addPhoto takes lock_ for itself, so the constructor must not hold
  // it here.
  for (const nlohmann::json& photo : scenario.value("photos", nlohmann::json::array())) {
    addPhoto(photo);
  }
  for (const nlohmann::json& like : scenario.value("likes", nlohmann::json::array())) {
    if (Photo* photo = photoLocked(like.value("picId", int64_t{0}))) {
      photo->likers.push_back(like.value("userId", int64_t{0}));
    }
  }
  for (const nlohmann::json& done : scenario.value("activity", nlohmann::json::array())) {
    // A later entry for the same user replaces the earlier one. Admitting objects alone matters to
    // userCounts, which calls value() on the stored entry, and that throws on other types.
    if (done.is_object()) activity_[done.value("userId", int64_t{0})] = done;
  }
  for (const nlohmann::json& follow : scenario.value("follows", nlohmann::json::array())) {
    follows_.emplace(follow.value("attentioner", int64_t{0}),
                     follow.value("attentioneder", int64_t{0}));
  }
}

void FeedStore::setFileBase(const std::string& base) {
  std::lock_guard<std::mutex> hold(lock_);
  // kFileRoute starts with a slash, so `base` should end without one.
  fileBase_ = base + kFileRoute;
}

std::optional<std::string> FeedStore::file(const std::string& name) const {
  int64_t picId = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), picId);
  // What follows the digits must be exactly ".jpg": "88.jpg" leaves that and gives picId 88, while
  // "88.jpeg" or "88" yields none.
  if (error != std::errc() || std::string_view(end, name.data() + name.size()) != ".jpg") {
    return std::nullopt;
  }
  std::lock_guard<std::mutex> hold(lock_);
  auto photo = std::find_if(photos_.begin(), photos_.end(),
                            [&](const Photo& held) { return held.picId == picId; });
  if (photo == photos_.end()) return std::nullopt;
  // Posted bytes win over the drawn picture. The photo is looked up first, so a picture is served
  // just while its photo exists.
  if (auto posted = postedPictures_.find(picId); posted != postedPictures_.end()) {
    return posted->second;
  }
  return photoJpeg(pictureColour(photo->record, picId), picId);
}

bool FeedStore::follows(int64_t attentioner, int64_t attentioneder) const {
  std::lock_guard<std::mutex> hold(lock_);
  return follows_.count({attentioner, attentioneder}) > 0;
}

std::vector<nlohmann::json> FeedStore::photosOf(int64_t userId) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<nlohmann::json> rows;
  for (const Photo& photo : photos_) {
    if (photo.userId == userId) rows.push_back(rowLocked(photo));
  }
  return rows;
}

std::vector<int64_t> FeedStore::followed(int64_t attentioner) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int64_t> ids;
  // The set is ordered by (er, eder), so the ids of one follower come out ascending.
  for (const auto& [er, eder] : follows_) {
    if (er == attentioner) ids.push_back(eder);
  }
  return ids;
}

int64_t FeedStore::addPhoto(nlohmann::json photo) {
  std::lock_guard<std::mutex> hold(lock_);
  return addPhotoLocked(std::move(photo));
}

int64_t FeedStore::addPhotoLocked(nlohmann::json photo) {
  Photo added;
  added.picId = photo.value("picId", int64_t{0});
  if (added.picId <= 0) added.picId = nextPicId_;
  // Keeps the next id above every id seen. After a photo with picId 88 the counter is 89; a photo
  // without an id takes 89 and moves it to 90; adding picId 5 then leaves it at 90.
  nextPicId_ = std::max(nextPicId_, added.picId + 1);
  added.userId = photo.value("userId", int64_t{0});
  // The ids live in the typed fields from here on, and rowLocked writes them back into each row.
  photo.erase("picId");
  photo.erase("userId");
  added.record = std::move(photo);
  // Inserting before the first smaller id keeps photos_ descending, which the grids rely on
  // instead of sorting. The insertion can move the elements, so a Photo pointer obtained earlier
  // must not be used afterwards.
  auto at = std::find_if(photos_.begin(), photos_.end(),
                         [&](const Photo& other) { return other.picId < added.picId; });
  const int64_t picId = added.picId;
  photos_.insert(at, std::move(added));
  return picId;
}

bool FeedStore::isHost(int64_t userId) const {
  // The callback runs while lock_ is held when a handler asks, so it must not call back into a
  // locking method of this store. An account without a record counts as no host, and its photos
  // appear in the other grid.
  const nlohmann::json user = userRecord_ ? userRecord_(userId) : nlohmann::json();
  if (!user.is_object()) return false;
  const auto mobile = user.find("mobile");
  return mobile != user.end() && mobile->is_string() &&
         mobile->get<std::string>().find('@') != std::string::npos;
}

std::optional<nlohmann::json> FeedStore::answer(const AppServerRequest& request) {
  std::lock_guard<std::mutex> hold(lock_);
  if (request.path == "userPic/queryPage.do") return gridLocked(request, /*hosts=*/true);
  if (request.path == "userPic/queryPageCN.do") return gridLocked(request, /*hosts=*/false);
  if (request.path == "userPic/queryLikePage.do") return likedPageLocked(request);
  if (request.path == "userPic/queryRingPage.do") return ringPageLocked(request);
  if (request.path == "attention/attentionUser.do") return followLocked(request);
  if (auto reply = photoAnswerLocked(request)) return reply;
  return std::nullopt;
}

nlohmann::json FeedStore::rowLocked(const Photo& photo) const {
  nlohmann::json row = {{"voiceUrl", ""}, {"voiceLen", 0}, {"picDesc", ""}};
  // The order matters: the record overrides the empty defaults, and the ids and counts written
  // afterwards override the record. A picUrl in the record is kept; otherwise one is built once
  // the file base is known.
  row.update(photo.record);
  row.erase("colour");
  if (!row.contains("picUrl") && !fileBase_.empty()) {
    row["picUrl"] = fileBase_ + std::to_string(photo.picId) + ".jpg";
  }
  row["picId"] = photo.picId;
  row["userId"] = photo.userId;
  row["likeCount"] = photo.likers.size();
  // These zeros are placeholders that a handler with more to say overwrites, as photoByIdLocked
  // does for both.
  row["isLike"] = 0;
  row["commentCount"] = 0;
  return row;
}

// "userId" 0: every photo of the group; another id: that user's photos (a host page).
nlohmann::json FeedStore::gridLocked(const AppServerRequest& request, bool hosts) {
  const int64_t userId = integerField(request, "userId", 0);
  std::vector<const Photo*> listed;
  for (const Photo& photo : photos_) {
    // With a userId given, `hosts` plays no part. The pointers collected here stay valid because
    // lock_ is held and nothing alters photos_ before the page is built.
    if (userId != 0 ? photo.userId == userId : isHost(photo.userId) == hosts) {
      listed.push_back(&photo);
    }
  }
  return pageLocked(request, listed, [this](const Photo& photo) { return rowLocked(photo); });
}

nlohmann::json FeedStore::pageLocked(const AppServerRequest& request,
                                     const std::vector<const Photo*>& listed,
                                     const std::function<nlohmann::json(const Photo&)>& row) const {
  // The clamps also keep (page - 1) * pageSize below a thousand million, so it cannot overflow.
  const int64_t page = std::clamp<int64_t>(integerField(request, "page", 1), 1, 1'000'000);
  const int64_t pageSize = std::clamp<int64_t>(integerField(request, "pageSize", 24), 1, 1000);
  nlohmann::json rows = nlohmann::json::array();
  // For 50 photos and a pageSize of 24, page 3 starts at 48 and holds two rows; page 4 would start
  // at 72, is cut back to 50 and comes out empty. "total" stays 50 on each page.
  const size_t first = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(listed.size()), (page - 1) * pageSize));
  for (size_t i = first; i < listed.size() && i < first + static_cast<size_t>(pageSize); ++i) {
    rows.push_back(row(*listed[i]));
  }
  return {{"success", true}, {"message", ""}, {"total", listed.size()}, {"rows", std::move(rows)}};
}

bool FeedStore::Photo::likedBy(int64_t userId) const {
  return std::find(likers.begin(), likers.end(), userId) != likers.end();
}

nlohmann::json FeedStore::likedPageLocked(const AppServerRequest& request) {
  const int64_t userId = integerField(request, "userId", 0);
  std::vector<const Photo*> listed;
  for (const Photo& photo : photos_) {
    if (photo.likedBy(userId)) listed.push_back(&photo);
  }
  return pageLocked(request, listed, [this](const Photo& photo) { return rowLocked(photo); });
}

nlohmann::json FeedStore::ringPageLocked(const AppServerRequest& request) {
  const int64_t userId = integerField(request, "userId", 0);
  std::vector<const Photo*> listed;
  for (const Photo& photo : photos_) {
    // The set lookup goes first, so the account callback runs just for posters the user follows.
    if (follows_.count({userId, photo.userId}) && isHost(photo.userId)) listed.push_back(&photo);
  }
  return pageLocked(request, listed, [&](const Photo& photo) {
    nlohmann::json row = rowLocked(photo);
    row["isLike"] = photo.likedBy(userId) ? 1 : 0;
    row["user"] = publicUser(photo.userId);
    return row;
  });
}

// The same request follows and unfollows; "success" says it flipped.
nlohmann::json FeedStore::followLocked(const AppServerRequest& request) {
  const int64_t er = integerField(request, "attentioner", 0);
  const int64_t eder = integerField(request, "attentioneder", 0);
  // Zero also stands for a missing or malformed id, so such requests are refused along with a user
  // following themselves.
  if (er == 0 || eder == 0 || er == eder) {
    return {{"success", false}, {"message", "关注失败"}, {"rows", nullptr}};
  }
  // erase returns how many pairs it removed: 1 means the follow existed and is now gone, 0 means
  // it has to be added. Sending the request twice restores the starting state.
  if (!follows_.erase({er, eder})) follows_.emplace(er, eder);
  return {{"success", true}, {"message", ""}, {"rows", nullptr}};
}

}  // namespace testbed
