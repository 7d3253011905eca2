#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Notification.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIViewController.h"

class UIImagePickerController;

enum UIImagePickerControllerSourceType {
  UIImagePickerControllerSourceTypePhotoLibrary = 0,
  UIImagePickerControllerSourceTypeCamera = 1,
  UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

// The media types and the keys of a picked item's info.
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";
inline constexpr const char* UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
// std::shared_ptr<UIImage>: the picture at full size, with its orientation (or fitted within the
// picker's pickedPictureBounds: drawn upright when reduced).
inline constexpr const char* UIImagePickerControllerOriginalImage =
    "UIImagePickerControllerOriginalImage";
// std::string: the library's reference URL of a picked picture (ALAssetsLibrary::assetForURL).
inline constexpr const char* UIImagePickerControllerReferenceURL =
    "UIImagePickerControllerReferenceURL";
// std::string: the file URL ("file://<path>") of a recorded or picked movie.
inline constexpr const char* UIImagePickerControllerMediaURL = "UIImagePickerControllerMediaURL";

// Hears what the user chose in a picker. Main thread.
class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(
      UIImagePickerController& /*picker*/, const platform::UserInfo& /*info*/) {}
  virtual void imagePickerControllerDidCancel(UIImagePickerController& /*picker*/) {}
};

// The system's picture and movie picker: the photo library (ALAssetsLibrary's pictures: those
// whose thumbnail decodes, in allPicturePaths order) or the camera (its still picture: the
// virtual camera's frame file, else its pattern; its movie: a clip the caller hands over, as no
// one films here). There is no user to choose: a test or a script does, through the ForTest
// actions, which tell the delegate as the user's choice would. Main thread only.
class UIImagePickerController : public UIViewController {
 public:
  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType);

  UIImagePickerControllerSourceType sourceType = UIImagePickerControllerSourceTypePhotoLibrary;
  std::vector<std::string> mediaTypes = {kUTTypeImage};
  double videoMaximumDuration = 600;
  std::weak_ptr<UIImagePickerControllerDelegate> delegate;
  // The size, in pixels as shown, within which a picked library picture is handed over, from the
  // picture's reference URL (a side may be infinite): the picture comes fitted within it, its
  // proportions kept and never enlarged, and is decoded at that size, so that a large picture is
  // never held whole. Called on the thread that decodes the pick: it may use nothing but its
  // argument. Unset, the picture comes whole.
  std::function<CGSize(const std::string& referenceURL)> pickedPictureBounds;

  // UIViewController
  void viewDidLoad() override;

  // The user picks the library's picture number `index` (from 0) as the picker shows them;
  // false at once when the picker shows no library or takes no pictures, or the library has
  // fewer picture files. The files are read on a background thread: the delegate hears the
  // picture, decoded whole or within pickedPictureBounds, on the main run loop, and `done` (when
  // given) whether it came: false when fewer of the files decode (a log line says so too).
  bool pickForTest(size_t index, std::function<void(bool picked)> done = {});
  // The user takes a picture with the camera; false when the picker shows no camera or takes no
  // pictures.
  bool shootForTest();
  // The user records a movie (the file at `path`, its length capped by videoMaximumDuration
  // being the caller's business); false when the picker takes no movies.
  bool recordMovieForTest(const std::string& path);
  void cancelForTest();

 private:
  bool takes(const char* mediaType) const;
  void finish(const platform::UserInfo& info);
};
