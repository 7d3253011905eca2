/*
 * Keeps answer and push handlers in two separate maps under one lock; setting a type again
 * replaces its earlier handler.
 */
#include "servicecore/source/ResponseHandlers.h"

namespace {

// Takes no lock itself, so the caller must hold handlersLock_ until the copy is made. An unknown
// type gives an empty function and adds nothing to the table.
ResponseHandlers::Handler find(const std::map<uint32_t, ResponseHandlers::Handler>& table,
                               uint32_t type) {
  auto it = table.find(type);
  return it == table.end() ? ResponseHandlers::Handler() : it->second;
}

}  // namespace

void ResponseHandlers::setAnswerHandler(uint32_t type, Handler handler) {
  std::lock_guard<std::mutex> hold(handlersLock_);
  answers_[type] = std::move(handler);
}

void ResponseHandlers::setPushHandler(uint32_t type, Handler handler) {
  std::lock_guard<std::mutex> hold(handlersLock_);
  pushes_[type] = std::move(handler);
}

ResponseHandlers::Handler ResponseHandlers::answerHandler(uint32_t type) const {
  std::lock_guard<std::mutex> hold(handlersLock_);
  return find(answers_, type);
}

ResponseHandlers::Handler ResponseHandlers::pushHandler(uint32_t type) const {
  std::lock_guard<std::mutex> hold(handlersLock_);
  return find(pushes_, type);
}
