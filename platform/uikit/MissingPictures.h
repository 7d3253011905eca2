#pragma once

#include <string>
#include <vector>

namespace platform::uikit {

// The names UIImage::imageNamed was asked for and gave a placeholder for, since the start or the
// last forgetMissingPictures, sorted: pictures the screens name that the resources folder lacks.
// The empty name is never one. Main thread.
std::vector<std::string> missingPictures();
void forgetMissingPictures();

}  // namespace platform::uikit
