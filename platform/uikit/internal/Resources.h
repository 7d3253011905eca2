#pragma once

#include <optional>
#include <string>

namespace platform::uikit {

// The folder of the application's resources (pictures): the setting "resources.dir" when set,
// else the repository's "resources" folder (under PALVOR_SOURCE_DIR when the environment names
// the source tree, else under the working directory).
std::string resourceDirectory();

// The file of a picture by the platform's naming: the exact name, then the name with ".png",
// "@2x.png", "@3x.png", ".jpg", searched in the resource folder and its subfolders. `scale`
// receives 2 or 3 for an "@2x"/"@3x" file, else 1.
std::optional<std::string> findPicture(const std::string& name, double* scale);

}  // namespace platform::uikit
