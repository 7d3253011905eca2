/*
 * Keeps one recording state for the whole process and, while it is on, turns a reported screen
 * appearance into a numbered PNG of the key window. Starting by code or by program argument ends
 * in the same `start`, which empties the list of written files. Stopping clears just the on flag,
 * so the list can still be read afterwards.
 */
#include "platform/uikit/ScreenSnapshots.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace platform::uikit {
namespace {

constexpr const char* kSwitch = "--snapshot";

struct Recording {
  bool on = false;
  std::string folder;
  CGFloat scale = 2;
  std::vector<std::string> written;
};

Recording& recording() {
  static Recording state;
  return state;
}

// `typeid` on a polymorphic reference gives the runtime subclass. Cutting after the last "::"
// turns "(anonymous namespace)::Detail" into "Detail"; if demangling fails, the raw name is used.
std::string className(const UIViewController& controller) {
  const char* mangled = typeid(controller).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

void ScreenSnapshots::start(const std::string& folder, CGFloat scale) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  Recording& r = recording();
  r.on = true;
  r.folder = folder;
  r.scale = scale > 0 ? scale : 2;
  r.written.clear();
}

void ScreenSnapshots::stop() { recording().on = false; }

bool ScreenSnapshots::isRecording() { return recording().on; }

bool ScreenSnapshots::startFromArguments(int argc, const char* const* argv) {
  const std::string prefix = std::string(kSwitch) + "=";
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == kSwitch && i + 1 < argc) {
      start(argv[i + 1]);
      return true;
    }
    if (argument.rfind(prefix, 0) == 0 && argument.size() > prefix.size()) {
      start(argument.substr(prefix.size()));
      return true;
    }
  }
  return false;
}

std::vector<std::string> ScreenSnapshots::writtenFiles() { return recording().written; }

void ScreenSnapshots::screenDidAppear(UIViewController& controller) {
  Recording& r = recording();
  UIWindow* window = UIWindow::keyWindow();
  if (!r.on || !window || window->hidden) return;
  char number[16];
  // The number follows the files written, not the screens seen: after a failed write the next
  // screen gets the same number, so the sequence has no gaps.
  std::snprintf(number, sizeof number, "%03zu", r.written.size() + 1);
  std::string path =
      (std::filesystem::path(r.folder) / (std::string(number) + "-" + className(controller) + ".png"))
          .string();
  if (Snapshot::writePNG(*window, path, r.scale)) r.written.push_back(path);
}

}  // namespace platform::uikit
