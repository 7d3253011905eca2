/*
 * A photo wraps one of three sources and turns it into a picture on request; the browser lays the
 * delegate's photos side by side as pages in a paging scroll view. reloadData rebuilds the pages
 * and the count, and setCurrentPhotoIndex and the end of a swipe both move the index and refresh
 * the title. Before the view loads there is no scroll view, so an index set early is kept and
 * brought into range by the first reload.
 */
#include "platform/net/PhotoBrowser.h"

#include <algorithm>

#include "platform/foundation/StringFormat.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationItem.h"

std::shared_ptr<PhotoBrowserPhoto> PhotoBrowserPhoto::photoWithImage(
    std::shared_ptr<UIImage> image) {
  return std::shared_ptr<PhotoBrowserPhoto>(new PhotoBrowserPhoto(std::move(image)));
}

std::shared_ptr<PhotoBrowserPhoto> PhotoBrowserPhoto::photoWithURL(std::string address) {
  // The URL wrapper is what tells a web address from a file path in the variant, since both are
  // strings.
  return std::shared_ptr<PhotoBrowserPhoto>(new PhotoBrowserPhoto(URL{std::move(address)}));
}

std::shared_ptr<PhotoBrowserPhoto> PhotoBrowserPhoto::photoWithFilePath(std::string path) {
  return std::shared_ptr<PhotoBrowserPhoto>(new PhotoBrowserPhoto(std::move(path)));
}

std::shared_ptr<PhotoBrowserPhoto> PhotoBrowserPhoto::fromSource(const Source& source) {
  if (std::holds_alternative<std::monostate>(source)) return nullptr;
  // A null image pointer counts as no photo here, whereas photoWithImage wraps whatever it is
  // given.
  if (auto* image = std::get_if<std::shared_ptr<UIImage>>(&source); image && !*image) {
    return nullptr;
  }
  return std::shared_ptr<PhotoBrowserPhoto>(new PhotoBrowserPhoto(source));
}

// For an image or a file `done` runs before this returns; for a web address it is handed to the
// cache, so callers must cope with both orders.
void PhotoBrowserPhoto::loadUnderlyingImage(std::function<void(std::shared_ptr<UIImage>)> done) {
  if (auto* image = std::get_if<std::shared_ptr<UIImage>>(&source_)) {
    done(*image);
  } else if (auto* path = std::get_if<std::string>(&source_)) {
    done(UIImage::imageWithContentsOfFile(*path));
  } else if (auto* url = std::get_if<URL>(&source_)) {
    platform::ImageCache::sharedImageCache().loadImageWithURL(
        url->address, [done = std::move(done)](std::shared_ptr<const std::string> data) {
          done(data ? UIImage::imageWithData(std::vector<uint8_t>(data->begin(), data->end()))
                    : nullptr);
        });
  } else {
    done(nullptr);
  }
}

PhotoBrowser::PhotoBrowser(std::weak_ptr<PhotoBrowserDelegate> delegate)
    : delegate_(std::move(delegate)) {}

// Negative values become 0. The upper bound applies only once a count is known: 5 set before
// loading stays 5, then becomes 2 when the reload finds 3 photos.
void PhotoBrowser::setCurrentPhotoIndex(int64_t index) {
  currentIndex_ = std::max<int64_t>(0, index);
  if (count_ > 0) currentIndex_ = std::min(currentIndex_, count_ - 1);
  if (pagingView_) {
    // Pages are one view width apart, so index 2 at width 320 scrolls to x = 640.
    pagingView_->setContentOffset(
        CGPointMake(double(currentIndex_) * pagingView_->bounds().size.width, 0));
  }
  updateTitle();
}

void PhotoBrowser::viewDidLoad() {
  view()->backgroundColor = UIColor::blackColor();
  pagingView_ = std::make_shared<UIScrollView>(view()->bounds());
  pagingView_->pagingEnabled = true;
  pagingView_->backgroundColor = UIColor::blackColor();
  // The scroll view gets a weak reference because the browser owns it; a strong one would be a
  // cycle.
  pagingView_->setDelegate(std::weak_ptr<UIScrollViewDelegate>(sharedAs<PhotoBrowser>()));
  view()->addSubview(pagingView_);
  if (displayActionButton) {
    navigationItem()->setRightBarButtonItem(
        std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemAction, [](UIBarButtonItem&) {}));
  }
  reloadData();
}

void PhotoBrowser::viewWillAppear(bool /*animated*/) { updateTitle(); }

void PhotoBrowser::reloadData() {
  // Without the scroll view there is nothing to lay out; viewDidLoad calls this again once it
  // exists.
  if (!pagingView_) return;
  for (const auto& page : pages_) page->removeFromSuperview();
  pages_.clear();
  auto source = delegate_.lock();
  // A delegate that is gone or reports a negative number gives an empty browser, and the loop
  // below then never touches `source`.
  count_ = source ? std::max<int64_t>(0, source->numberOfPhotosInPhotoBrowser(*this)) : 0;
  const CGSize size = pagingView_->bounds().size;
  pagingView_->contentSize = CGSizeMake(size.width * double(count_), size.height);
  for (int64_t i = 0; i < count_; ++i) {
    auto page = std::make_shared<UIImageView>(
        CGRectMake(double(i) * size.width, 0, size.width, size.height));
    page->contentMode =
        zoomPhotosToFill ? UIViewContentModeScaleAspectFill : UIViewContentModeScaleAspectFit;
    page->setClipsToBounds(true);
    pagingView_->addSubview(page);
    // The page is stored before the photo is asked for, so a null photo leaves a blank page and
    // pages_[i] still matches photo i.
    pages_.push_back(page);
    std::shared_ptr<PhotoBrowserPhoto> photo = source->photoBrowserPhotoAtIndex(*this, i);
    if (!photo) continue;
    // A download may finish after a reload has discarded this page; the weak pointer lets the late
    // picture be dropped.
    std::weak_ptr<UIImageView> weak = page;
    photo->loadUnderlyingImage([weak](std::shared_ptr<UIImage> image) {
      if (auto shown = weak.lock(); shown && image) shown->image = std::move(image);
    });
  }
  // Clamps the old index to the new count, scrolls to it and renews the title.
  setCurrentPhotoIndex(currentIndex_);
}

void PhotoBrowser::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  const double width = scrollView.bounds().size.width;
  // Guards the division below against a view that has no size yet.
  if (width <= 0) return;
  currentIndex_ = std::clamp<int64_t>(int64_t(scrollView.contentOffset().x / width), 0,
                                      std::max<int64_t>(0, count_ - 1));
  updateTitle();
}

void PhotoBrowser::updateTitle() {
  // The index counts from 0 and the title from 1: index 0 of 3 reads "1 of 3". With one photo or
  // none the title is cleared.
  setTitle(count_ > 1 ? platform::StringFormat::stringWithFormat(
                            "%ld of %ld", long(currentIndex_ + 1), long(count_))
                      : std::string());
}
