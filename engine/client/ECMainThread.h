#pragma once

#include <functional>

// The client library's thread helpers between the core's threads, the parse queue and the main
// thread (the thread of platform::RunLoop::main()). Any thread.
class ECMainThread {
 public:
  using Block = std::function<void()>;

  // Runs `block` on the main thread: at once when called there, otherwise queued to the main run
  // loop without waiting. While the calling thread gathers, the block waits in its list instead.
  static void performBlockOnMainThread(Block block);
  // Between these two calls (nested calls count), the calling thread's main-thread blocks are
  // gathered and handed over as one block, in order, when the outermost gathering ends: a burst
  // of answers costs the main thread one hand-off.
  static void beginGathering();
  static void endGathering();
  // Runs `block` 0.5 seconds from now on the calling thread's run loop (which must be pumped).
  // Every refusal of a request reaches its completion this way, never inside the request call.
  static void performBolockDelayOnCurThread(Block block);
  // Lets `releaser` (a block holding completions) go on the main thread: at once when called
  // there, otherwise queued without waiting.
  static void releaseOnMainThread(Block releaser);
};
