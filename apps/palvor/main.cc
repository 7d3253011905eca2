// palvor: the application.
//
//   palvor [--snapshot DIR] [--camera PATTERN|FILE.y4m] [--script FILE [--pair DIR]]
//
// Runs the application on the toolkit's main loop with AppDelegate as the application delegate.
// With --snapshot every screen that appears is written to DIR as a PNG. With --script the program
// runs headless through the script's steps (see ScriptRunner) and ends when it is done: status 0
// when every step was met, 1 otherwise. With --pair the script signals and awaits another
// instance's script through the folder DIR that both share. --camera gives both of the phone's
// virtual cameras a named test pattern (see AVCaptureDevice::namedPatternColours) or a YUV4MPEG2
// video file.
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ChatRoom/AddressBookChecker.h"
#include "app/ChatRoom/AddressBookManager.h"
#include "app/feed/IssueTrendsViewController.h"
#include "app/feed/SearchViewController.h"
#include "app/feed/ShouYeViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/PostDataRequest.h"
#include "apps/palvor/PalvorModules.h"
#include "apps/palvor/ScriptRunner.h"
#include "engine/client/ECDevice.h"
#include "module/media_file/source/WavRecordingWriter.h"
#include "platform/foundation/ProcessSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace {

struct Options {
  std::string snapshotFolder;
  std::string scriptFile;
  std::string pairFolder;
  std::string camera;
};

std::optional<Options> readOptions(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if ((option == "--snapshot" || option == "--script") && i + 1 < argc) {
      (option == "--snapshot" ? options.snapshotFolder : options.scriptFile) = argv[++i];
    } else if (option == "--pair" && i + 1 < argc) {
      options.pairFolder = argv[++i];
    } else if (option == "--camera" && i + 1 < argc) {
      options.camera = argv[++i];
    } else if (option.rfind("--snapshot=", 0) == 0) {
      options.snapshotFolder = option.substr(11);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Both cameras show `camera`: a video file by its extension, else a named pattern. False for an
// unknown pattern.
bool setCameras(const std::string& camera) {
  using platform::AVCaptureDevice;
  const platform::AVCaptureDevicePosition positions[] = {platform::AVCaptureDevicePositionBack,
                                                         platform::AVCaptureDevicePositionFront};
  const bool film = camera.size() > 4 && camera.compare(camera.size() - 4, 4, ".y4m") == 0;
  const std::optional<std::vector<uint32_t>> colours =
      film ? std::nullopt : AVCaptureDevice::namedPatternColours(camera);
  if (!film && !colours) return false;
  for (const platform::AVCaptureDevicePosition position : positions) {
    if (film) {
      AVCaptureDevice::setVideoFileForTest(position, camera);
    } else {
      AVCaptureDevice::setPatternColoursForTest(position, *colours);
    }
  }
  return true;
}

// The loopback server's SMS route, beside the application server's base address.
std::string smsURL() {
  std::string base =
      platform::Settings::text(PostDataRequest::kBaseURLSetting, PostDataRequest::kDefaultBaseURL);
  const size_t path = base.find('/', base.find("//") + 2);
  return base.substr(0, path) + "/testbed/sms";
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::applyApplicationProcessSettings();
  std::optional<Options> options = readOptions(argc, argv);
  if (!options || (!options->camera.empty() && !setCameras(options->camera))) {
    std::fprintf(stderr,
                 "usage: palvor [--snapshot DIR] [--camera back|front|green|violet|blue|amber|FILE.y4m] "
                 "[--script FILE [--pair DIR]]\n");
    return 2;
  }
  std::unique_ptr<ScriptRunner> runner;
  if (!options->scriptFile.empty()) {
    std::ifstream in(options->scriptFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto steps = ScriptRunner::parse(text.str(), &error);
    if (!in || !steps) {
      std::fprintf(stderr, "palvor: cannot read %s %s\n", options->scriptFile.c_str(),
                   error.c_str());
      return 2;
    }
    const std::string folder = options->snapshotFolder.empty() ? "." : options->snapshotFolder;
    runner = std::make_unique<ScriptRunner>(std::move(*steps), folder, smsURL(), say);
    runner->setPairFolder(options->pairFolder);
  }

  ChatModuleServices::install(std::make_shared<PalvorChatModule>());
  AppScreens::install(std::make_shared<PalvorScreens>());
  IncomingCallScreens::install(std::make_shared<PalvorCallScreens>());
  SearchViewController::installAsSearchScreen();
  // Rows and notices show the names the phone's address book gives.
  AddressBookChecker::install(AddressBookManager::checker());
  // The voice recorder writes its WAV files through the media files' writer.
  tessaromedia::WavRecordingWriter::Install();
  // The home tab's post button opens the picker in its post mode.
  ShouYeViewController::setIssueTrendsMaker([] {
    auto picker = std::make_shared<IssueTrendsViewController>();
    picker->isHead = true;
    return picker;
  });

  int status = 0;
  if (runner) {
    say("palvor: running " + options->scriptFile);
    // The script starts once the launch is through, on the main loop.
    platform::RunLoop::main().post([&runner, &status] {
      runner->start([&status](int result) {
        status = result;
        say(result == 0 ? "palvor: script passed" : "palvor: script failed");
        UIApplication::sharedApplication()->terminate();
      });
    });
  }
  UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
  // Editing ends while the screen is still there.
  if (UIWindow* window = UIWindow::keyWindow()) window->endEditing(true);
  // The application object is a static that would keep the delegate, its windows and their
  // screens past main(); they go now, while the services their destructors call still exist.
  UIApplication::sharedApplication()->setDelegate(nullptr);
  // The engine's threads end before the process-wide objects they use are destroyed.
  ECDevice::releaseSharedInstanceForTest();
  return status;
}
