#pragma once

#include <functional>

// The client library's thread helpers between the core's threads, the parse queue and the main
// thread (the thread of platform::RunLoop::main()). Any thread.
class ECMainThread {
 public:
  using Block = std::function<void()>;

  // Runs `block` on the main thread: at once when called there, otherwise queued to the main run
  // loop without waiting.
  static void performBlockOnMainThread(Block block);
  // Runs `block` 0.5 seconds from now on the calling thread's run loop (which must be pumped).
  // Every refusal of a request reaches its completion this way, never inside the request call.
  static void performBolockDelayOnCurThread(Block block);
  // Lets `releaser` (a block holding completions) go on the main thread: at once when called
  // there, otherwise queued without waiting.
  static void releaseOnMainThread(Block releaser);
};
