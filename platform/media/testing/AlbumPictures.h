#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UIImage;

namespace platform::test {

// A picture of one colour (0xAARRGGBB) of `width` x `height` pixels.
std::shared_ptr<UIImage> solidPicture(uint32_t colour, int64_t width, int64_t height);
// Writes `bytes` into the album `album` of the current home under `fileName` (made with its
// folder when missing); returns the file's path.
std::string addAlbumFile(const std::string& album, const std::string& fileName,
                         const std::vector<uint8_t>& bytes);
// Writes such a picture as PNG into the album `album` of the current home under `fileName`
// (made with its folder when missing); returns the file's path.
std::string addAlbumPicture(const std::string& album, const std::string& fileName, uint32_t colour,
                            int64_t width = 40, int64_t height = 30);

}  // namespace platform::test
