/*
 * The destructor drops the data on the dying thread, then moves the completions that are set into
 * one block for ECMainThread, so their captures go when that block ends.
 */
#include "engine/client/ECInnerSendMsg.h"

#include <utility>

#include "engine/client/ECMainThread.h"

ECInnerSendMsg::~ECInnerSendMsg() {
  data_.reset();
  std::vector<std::any> blocks;
  if (idCompletion_) blocks.emplace_back(std::move(idCompletion_));
  if (errorCompletion_) blocks.emplace_back(std::move(errorCompletion_));
  idCompletion_ = nullptr;
  errorCompletion_ = nullptr;
  if (blocks.empty()) return;
  ECMainThread::performBlockOnMainThread(
      [blocks = std::move(blocks)]() mutable { releaseBlocks(std::move(blocks)); });
}

void ECInnerSendMsg::releaseBlocks(std::vector<std::any> /*blocks*/) {}
