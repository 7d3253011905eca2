/*
 * Moves the given title and images into the item, leaving the badge unset.
 */
#include "platform/uikit/UITabBarItem.h"

UITabBarItem::UITabBarItem(std::string itemTitle, std::shared_ptr<UIImage> itemImage,
                           std::shared_ptr<UIImage> itemSelectedImage)
    : selectedImage(std::move(itemSelectedImage)) {
  title = std::move(itemTitle);
  image = std::move(itemImage);
}
