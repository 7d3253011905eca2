// The install points of the shell's two seams, the chat module and the screens of higher folders.
#include <utility>

#include "app/shell/AppScreens.h"
#include "app/shell/ChatModuleServices.h"

namespace {

std::shared_ptr<ChatModuleServices>& chatModule() {
  static std::shared_ptr<ChatModuleServices> services;
  return services;
}

std::shared_ptr<AppScreens>& appScreens() {
  static std::shared_ptr<AppScreens> screens;
  return screens;
}

}  // namespace

void ChatModuleServices::install(std::shared_ptr<ChatModuleServices> services) {
  chatModule() = std::move(services);
}

std::shared_ptr<ChatModuleServices> ChatModuleServices::shared() { return chatModule(); }

void AppScreens::install(std::shared_ptr<AppScreens> screens) { appScreens() = std::move(screens); }

std::shared_ptr<AppScreens> AppScreens::shared() { return appScreens(); }
