#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

class PhotoBrowser;
class UIImage;
class UIImageView;
class UILabel;

// One photo of a photo browser: a picture at hand, a web address, or a file.
class PhotoBrowserPhoto {
 public:
  struct URL {
    std::string address;
  };
  // What a photo is made from; anything else (monostate) makes none.
  using Source = std::variant<std::monostate, std::shared_ptr<UIImage>, URL, std::string>;

  static std::shared_ptr<PhotoBrowserPhoto> photoWithImage(std::shared_ptr<UIImage> image);
  static std::shared_ptr<PhotoBrowserPhoto> photoWithURL(std::string address);
  static std::shared_ptr<PhotoBrowserPhoto> photoWithFilePath(std::string path);
  // The photo a source makes, or null.
  static std::shared_ptr<PhotoBrowserPhoto> fromSource(const Source& source);

  // The picture, loading it when needed: a file is read, a web address goes through the image
  // cache (`done` runs on the main run loop when it arrives; the picture at hand or the file's
  // at once). Null when it cannot be had.
  void loadUnderlyingImage(std::function<void(std::shared_ptr<UIImage>)> done);
  const Source& source() const { return source_; }

 private:
  explicit PhotoBrowserPhoto(Source source) : source_(std::move(source)) {}
  Source source_;
};

// The photo browser's data source. Main thread.
class PhotoBrowserDelegate {
 public:
  virtual ~PhotoBrowserDelegate() = default;
  virtual int64_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) = 0;
  // Null past the end.
  virtual std::shared_ptr<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser& browser,
                                                                      int64_t index) = 0;
};

// A paging photo browser pushed on a navigation stack: one page per photo, swiped sideways, the
// title "i of n" of the page shown, an action button when asked for. The grid, selection and
// navigation arrows are settings it keeps but does not draw. Main thread only.
class PhotoBrowser : public UIViewController, public UIScrollViewDelegate {
 public:
  explicit PhotoBrowser(std::weak_ptr<PhotoBrowserDelegate> delegate);

  bool displayActionButton = false;
  bool displayNavArrows = false;
  bool displaySelectionButtons = false;
  bool alwaysShowControls = false;
  bool enableGrid = true;
  bool startOnGrid = false;
  bool enableSwipeToDismiss = true;
  bool zoomPhotosToFill = true;

  void setCurrentPhotoIndex(int64_t index);
  int64_t currentIndex() const { return currentIndex_; }
  // Asks the delegate again for the count and the photos.
  void reloadData();
  // The page views, one per photo, for tests and snapshots.
  const std::vector<std::shared_ptr<UIImageView>>& pagesForTest() const { return pages_; }

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // UIScrollViewDelegate
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

 private:
  void updateTitle();

  std::weak_ptr<PhotoBrowserDelegate> delegate_;
  int64_t currentIndex_ = 0;
  int64_t count_ = 0;
  std::shared_ptr<UIScrollView> pagingView_;
  std::vector<std::shared_ptr<UIImageView>> pages_;
};
