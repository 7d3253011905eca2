/*
 * Shows a placeholder on an image view or button, then swaps in the picture when the cache
 * delivers it. Both kinds of target go through load, which either forgets the pending load or
 * passes to loadFrom, where the target gets a new ticket. The cache's callback applies its picture
 * only if its ticket is still the one in the shared newestLoads map. A superseded load is thus not
 * cancelled, only ignored when it arrives.
 */
#include "platform/net/WebImage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/net/ImageCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

namespace platform {

namespace {

// The newest load asked for each view (and button state); an older load's picture is dropped.
// Main thread only.
struct Target {
  // Used only as an address to compare and never dereferenced, so it may outlive the view.
  const void* view;
  // 0 for image views. For a button it keeps the states apart, so loads for two states do not
  // displace each other.
  unsigned state;
  auto operator<=>(const Target&) const = default;
};

// An entry lives from the start of a load until its callback takes it or a call without an address
// erases it.
std::map<Target, uint64_t>& newestLoads() {
  static std::map<Target, uint64_t> loads;
  return loads;
}

// Numbers start at 1 and are not reused. If loads 1 and 2 are started for one view, the map holds
// 2; callback 1 sees the mismatch and leaves the entry for callback 2.
uint64_t nextLoad() {
  static uint64_t counter = 0;
  return ++counter;
}

std::shared_ptr<UIImage> decode(const std::shared_ptr<const std::string>& data) {
  if (!data) return nullptr;
  return UIImage::imageWithData(std::vector<uint8_t>(data->begin(), data->end()));
}

// Starts the load for `target`; `apply` shows the decoded picture if the load is still the newest.
void loadFrom(Target target, const std::string& url, ImageCache& cache,
              std::function<void(const std::shared_ptr<UIImage>&)> apply) {
  uint64_t ticket = nextLoad();
  // Recorded before the cache is asked, so that a callback arriving at once would already find its
  // ticket.
  newestLoads()[target] = ticket;
  cache.loadImageWithURL(
      url, [target, ticket, apply = std::move(apply)](std::shared_ptr<const std::string> data) {
        auto found = newestLoads().find(target);
        if (found == newestLoads().end() || found->second != ticket) return;
        // Erased before decoding, so a load that fails also leaves no entry behind.
        newestLoads().erase(found);
        if (auto image = decode(data)) apply(image);
      });
}

// No address only drops the target's older load: rows without a picture make no closure.
template <class Apply>
void load(Target target, const std::optional<std::string>& url, ImageCache& cache,
          const Apply& apply) {
  if (!url || url->empty()) {
    newestLoads().erase(target);
    return;
  }
  // Here apply is a factory: calling it builds the closure that will show the picture.
  loadFrom(target, *url, cache, apply());
}

}  // namespace

void setImageWithURL(const std::shared_ptr<UIImageView>& view,
                     const std::optional<std::string>& url, std::shared_ptr<UIImage> placeholder) {
  setImageWithURL(view, url, std::move(placeholder), ImageCache::sharedImageCache());
}

void setImageWithURL(const std::shared_ptr<UIImageView>& view,
                     const std::optional<std::string>& url, std::shared_ptr<UIImage> placeholder,
                     ImageCache& cache) {
  if (!view) return;
  // Set before the load starts, so the placeholder cannot overwrite a picture that comes back
  // immediately.
  view->image = std::move(placeholder);
  // The outer lambda may capture by reference because load calls it before returning. The inner
  // one outlives this call and holds the view weakly, so a pending load does not keep the view
  // alive.
  load({view.get(), 0}, url, cache, [&view] {
    return [weak = std::weak_ptr<UIImageView>(view)](const std::shared_ptr<UIImage>& image) {
      if (auto alive = weak.lock()) {
        alive->image = image;
        alive->setNeedsDisplay();
      }
    };
  });
}

void setBackgroundImageWithURL(const std::shared_ptr<UIButton>& button,
                               const std::optional<std::string>& url, unsigned state,
                               std::shared_ptr<UIImage> placeholder) {
  setBackgroundImageWithURL(button, url, state, std::move(placeholder),
                            ImageCache::sharedImageCache());
}

void setBackgroundImageWithURL(const std::shared_ptr<UIButton>& button,
                               const std::optional<std::string>& url, unsigned state,
                               std::shared_ptr<UIImage> placeholder, ImageCache& cache) {
  if (!button) return;
  button->setBackgroundImage(std::move(placeholder), state);
  load({button.get(), state}, url, cache, [&button, state] {
    return [weak = std::weak_ptr<UIButton>(button), state](const std::shared_ptr<UIImage>& image) {
      if (auto alive = weak.lock()) alive->setBackgroundImage(image, state);
    };
  });
}

}  // namespace platform
