// The install points of the shell's two seams, the chat module and the screens of higher folders.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/AppScreens.h"
#include "app/shell/ChatModuleServices.h"
#include "platform/foundation/Log.h"

namespace {

// The static is built on the first call, so installing works even during the start-up of another
// source file. It begins as null, and the returned reference lets install assign to it.
std::shared_ptr<ChatModuleServices>& chatModule() {
  static std::shared_ptr<ChatModuleServices> services;
  return services;
}

std::shared_ptr<AppScreens>& appScreens() {
  static std::shared_ptr<AppScreens> screens;
  return screens;
}

// Shared by the default makers and the static functions, so both ways of having no screen read
// alike in the log: user 7 gives "no screen made for the host page of 7".
void noMaker(const std::string& what) {
  platform::Log::info("screens", "no screen made for " + what);
}

}  // namespace

void ChatModuleServices::install(std::shared_ptr<ChatModuleServices> services) {
  chatModule() = std::move(services);
}

// Returns a copy of the pointer, so a caller's module outlives a later install for as long as the
// caller holds it.
std::shared_ptr<ChatModuleServices> ChatModuleServices::shared() { return chatModule(); }

void AppScreens::install(std::shared_ptr<AppScreens> screens) { appScreens() = std::move(screens); }

std::shared_ptr<AppScreens> AppScreens::shared() { return appScreens(); }

// Runs only when screens are installed whose class does not override it. An override that returns
// null gets no log line from here.
std::shared_ptr<UIViewController> AppScreens::makeHostPage(
    const nlohmann::json& usaId, const std::optional<NSIndexPath>& /*selectLocation*/,
    ReturnBlock /*block*/) {
  noMaker("the host page of " + usaId.dump());
  return nullptr;
}

std::shared_ptr<UIViewController> AppScreens::makeReportViewController(
    const nlohmann::json& picUserId) {
  noMaker("the report about " + picUserId.dump());
  return nullptr;
}

// The answer false makes the caller treat the controller as some other screen; the line is logged
// again on every question.
bool AppScreens::isHostPage(const UIViewController& /*controller*/) const {
  noMaker("telling a host page");
  return false;
}

std::shared_ptr<UIViewController> AppScreens::makeXiaoZhiTiao(const nlohmann::json& orderId,
                                                              const nlohmann::json& /*chatId*/,
                                                              const std::string& /*nickName*/,
                                                              bool /*isBackUSAMine*/) {
  noMaker("the short notes of order " + orderId.dump());
  return nullptr;
}

std::shared_ptr<UIViewController> AppScreens::hostPage(
    const nlohmann::json& usaId, const std::optional<NSIndexPath>& selectLocation,
    ReturnBlock block) {
  // The local pointer keeps the screens alive through the call, even if the maker installs others
  // meanwhile. Whatever the maker returns, null included, is passed on as it is.
  if (auto screens = shared()) return screens->makeHostPage(usaId, selectLocation, std::move(block));
  noMaker("the host page of " + usaId.dump());
  return nullptr;
}

std::shared_ptr<UIViewController> AppScreens::reportViewController(
    const nlohmann::json& picUserId) {
  if (auto screens = shared()) return screens->makeReportViewController(picUserId);
  noMaker("the report about " + picUserId.dump());
  return nullptr;
}

bool AppScreens::isHostPageScreen(const UIViewController& controller) {
  if (auto screens = shared()) return screens->isHostPage(controller);
  noMaker("telling a host page");
  return false;
}

std::shared_ptr<UIViewController> AppScreens::xiaoZhiTiao(const nlohmann::json& orderId,
                                                          const nlohmann::json& chatId,
                                                          const std::string& nickName,
                                                          bool isBackUSAMine) {
  if (auto screens = shared())
    return screens->makeXiaoZhiTiao(orderId, chatId, nickName, isBackUSAMine);
  // Reached only with nothing installed; otherwise the call has already returned, so this line and
  // the same one in makeXiaoZhiTiao never both appear for one call.
  noMaker("the short notes of order " + orderId.dump());
  return nullptr;
}
