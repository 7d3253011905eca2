#pragma once

#include <memory>
#include <optional>
#include <string>

class UIButton;
class UIImage;
class UIImageView;

namespace platform {

class ImageCache;

// The image cache's additions to image views and buttons: show `placeholder` at once, then the
// picture at `url` once the cache has it (a picture that cannot be loaded or read leaves the
// placeholder). A later call for the same view (and, for a button, the same state) replaces an
// earlier one that has not finished; a view that is gone by then is left alone. An empty `url`
// (an invalid address) shows the placeholder only. Main thread.
void setImageWithURL(const std::shared_ptr<UIImageView>& view,
                     const std::optional<std::string>& url, std::shared_ptr<UIImage> placeholder);
void setImageWithURL(const std::shared_ptr<UIImageView>& view,
                     const std::optional<std::string>& url, std::shared_ptr<UIImage> placeholder,
                     ImageCache& cache);

void setBackgroundImageWithURL(const std::shared_ptr<UIButton>& button,
                               const std::optional<std::string>& url, unsigned state,
                               std::shared_ptr<UIImage> placeholder);
void setBackgroundImageWithURL(const std::shared_ptr<UIButton>& button,
                               const std::optional<std::string>& url, unsigned state,
                               std::shared_ptr<UIImage> placeholder, ImageCache& cache);

}  // namespace platform
