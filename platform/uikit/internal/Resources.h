#pragma once

#include <optional>
#include <string>

namespace platform::uikit {

// The folder of the application's resources (pictures): the main bundle's; empty when there is
// none. Valid until the next call.
const std::string& resourceDirectory();

// The file of a picture by the platform's naming: the exact name, then the name with ".png",
// "@2x.png", "@3x.png", ".jpg", searched in `folder` (as resourceDirectory gave it) and its
// subfolders. `scale` receives 2 or 3 for an "@2x"/"@3x" file, else 1.
std::optional<std::string> findPicture(const std::string& folder, const std::string& name,
                                       double* scale);

}  // namespace platform::uikit
