/*
 * Exercises NotificationCenter through its public calls: blocks are registered for names,
 * notifications are posted, and what the blocks recorded is compared with what should have been
 * heard. Many tests let the blocks append to a local vector captured by reference, so the order of
 * its entries is the order of the calls. Addresses of local ints serve as observer identities, and
 * a removal names either such an address or the token that an addition returned. The closing tests
 * turn to lifetime and threads: a block that owns its observer, the thread a block runs on, and
 * concurrent use.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(NotificationCenter, PostCallsObserversOfThatNameInOrderWithObjectAndUserInfo) {
  NotificationCenter center;
  std::vector<std::string> calls;
  int first = 0;
  int second = 0;
  center.addObserver(
      &first,
      [&](const Notification& n) {
        // ASSERT macros return from the enclosing function, here the block, so a null result ends
        // the block before the dereferences below. That needs a block returning void.
        ASSERT_NE(n.objectAs<int>(), nullptr);
        ASSERT_NE(n.userInfoValue<std::string>("msgid"), nullptr);
        calls.push_back("first " + std::to_string(*n.objectAs<int>()) + " " +
                        *n.userInfoValue<std::string>("msgid"));
      },
      "聊天时间到了");
  center.addObserverForName("聊天时间到了", nullptr,
                            [&](const Notification&) { calls.push_back("second"); });
  center.addObserver(
      &second, [&](const Notification&) { calls.push_back("other name"); }, "退出");

  // The value is wrapped in std::string because the block asks for that type, not for a character
  // pointer.
  center.postNotificationName("聊天时间到了", 1, UserInfo{{"msgid", std::string("m1")}});
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1 m1", "second"}));

  calls.clear();
  // Nobody observes this name, so the post has to pass without calling a block left from above.
  center.postNotificationName("loging");
  EXPECT_TRUE(calls.empty());

  std::string text;
  center.addObserverForName("text", nullptr, [&](const Notification& n) {
    if (const auto* value = n.objectAs<std::string>()) text = *value;
  });
  // The object given is a character literal, yet the block reads it as std::string, so the post
  // has to turn text into a string. Otherwise `objectAs` would find nothing and `text` would stay
  // empty.
  center.postNotificationName("text", "0");
  EXPECT_EQ(text, "0");
}

TEST(NotificationCenter, ObserverForOneObjectHearsOnlyThatSender) {
  NotificationCenter center;
  auto fieldA = std::make_shared<int>(1);
  auto fieldB = std::make_shared<int>(2);
  int observer = 0;
  std::vector<int> heard;
  // The filter is the raw address from `fieldA.get()`, while the posts pass the shared_ptr itself,
  // so the match has to be made on the object pointed to. In the block the first star reads
  // through the pointer `objectAs` returns, the second through the shared_ptr.
  center.addObserver(
      &observer,
      [&](const Notification& n) { heard.push_back(**n.objectAs<std::shared_ptr<int>>()); },
      "UITextFieldTextDidChangeNotification", fieldA.get());
  // Just the second of these posts matches, which leaves the single value 1. The third carries no
  // object at all; were it delivered, the block would dereference null.
  center.postNotificationName("UITextFieldTextDidChangeNotification", fieldB);
  center.postNotificationName("UITextFieldTextDidChangeNotification", fieldA);
  center.postNotificationName("UITextFieldTextDidChangeNotification");
  EXPECT_EQ(heard, std::vector<int>{1});
}

TEST(NotificationCenter, RemovalDuringAPostTakesEffectAtOnce) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Declared ahead of the registrations because the first block captures both by reference. It
  // reads them when it runs, after both have been assigned.
  ObserverToken self;
  ObserverToken later;
  self = center.addObserverForName("mainviewdidappear", nullptr, [&](const Notification&) {
    calls.push_back("self-removing");
    // The block goes on using its captures after removing itself, so the center has to keep a
    // running block alive until it returns.
    center.removeObserver(self);
    center.removeObserver(later);
    center.addObserverForName("mainviewdidappear", nullptr,
                              [&](const Notification&) { calls.push_back("added during post"); });
  });
  later = center.addObserverForName("mainviewdidappear", nullptr,
                                    [&](const Notification&) { calls.push_back("later"); });

  center.postNotificationName("mainviewdidappear");
  // `later` was registered when the post began but is removed before its turn, so it stays silent.
  // The block added meanwhile is not called by this post either.
  EXPECT_EQ(calls, std::vector<std::string>{"self-removing"});

  calls.clear();
  center.postNotificationName("mainviewdidappear");
  // The one registration left is the one added during the first post.
  EXPECT_EQ(calls, std::vector<std::string>{"added during post"});
}

TEST(NotificationCenter, RemoveByObserverAndByName) {
  NotificationCenter center;
  int screen = 0;
  int other = 0;
  std::vector<std::string> calls;
  for (const char* name : {"聊天时间倒计时", "聊天时间开始", "聊天时间到了"}) {
    // `name` is captured by value because the loop variable changes; the literals it points to
    // last as long as the program.
    center.addObserver(
        &screen, [&, name](const Notification&) { calls.push_back(name); }, name);
  }
  center.addObserver(
      &other, [&](const Notification&) { calls.push_back("other"); }, "聊天时间开始");

  // Takes away one name of one observer: `other` still hears the same name, and `screen` still
  // hears its two others.
  center.removeObserver(&screen, "聊天时间开始");
  center.postNotificationName("聊天时间开始");
  center.postNotificationName("聊天时间倒计时");
  EXPECT_EQ(calls, (std::vector<std::string>{"other", "聊天时间倒计时"}));

  calls.clear();
  // The list holds a name already removed and one never registered; both pass without effect.
  // `screen` keeps just the third name, so the three posts below give one entry from `other` and
  // one from `screen`.
  center.removeObserver(&screen, {"聊天时间倒计时", "聊天时间开始", "无此名"});
  for (const char* name : {"聊天时间倒计时", "聊天时间开始", "聊天时间到了"}) {
    center.postNotificationName(name);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"other", "聊天时间到了"}));

  calls.clear();
  center.removeObserver(&screen);
  for (const char* name : {"聊天时间倒计时", "聊天时间开始", "聊天时间到了"}) {
    center.postNotificationName(name);
  }
  EXPECT_EQ(calls, std::vector<std::string>{"other"});
}

TEST(NotificationCenter, AddObserversAddsEachNameInOrderAsAddObserverWould) {
  NotificationCenter center;
  int delegate = 0;
  int other = 0;
  std::vector<std::string> calls;
  // `other` registers for one name before the delegate and for another after it, so the order of
  // calls shows where `addObservers` placed its registrations.
  center.addObserver(
      &other, [&](const Notification&) { calls.push_back("other 退出"); }, "退出");
  std::vector<std::string> made;
  center.addObservers(&delegate, {"退出", "NetworkDidLoginNotification", "无回调", "才登陆"},
                      [&](std::string_view name) -> NotificationCenter::Callback {
                        made.emplace_back(name);
                        // A null callback means no registration for this name, while the names
                        // after it are still handled. `isObserved` below checks that nothing was
                        // left behind.
                        if (name == "无回调") return nullptr;
                        // The block outlives this call, so it keeps its own copy of the text
                        // instead of the string_view.
                        return [&calls, label = std::string(name)](const Notification&) {
                          calls.push_back(label);
                        };
                      });
  center.addObserver(
      &other, [&](const Notification&) { calls.push_back("other 才登陆"); }, "才登陆");
  EXPECT_EQ(made,
            (std::vector<std::string>{"退出", "NetworkDidLoginNotification", "无回调", "才登陆"}));
  EXPECT_FALSE(center.isObserved("无回调"));
  for (const char* name : {"退出", "NetworkDidLoginNotification", "才登陆"}) {
    center.postNotificationName(name);
  }
  // The first name gives `other` before the delegate, the last gives the delegate before `other`,
  // each in order of registration.
  EXPECT_EQ(calls, (std::vector<std::string>{"other 退出", "退出", "NetworkDidLoginNotification",
                                             "才登陆", "other 才登陆"}));
  calls.clear();
  center.removeObserver(&delegate);
  for (const char* name : {"退出", "NetworkDidLoginNotification", "才登陆"}) {
    center.postNotificationName(name);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"other 退出", "other 才登陆"}));
}

// A renewal acts as removing the observer's registrations for the names and adding them again,
// whether it moves the ones left by an earlier renewal or makes them anew.
TEST(NotificationCenter, RenewalPutsTheObserverLastAsRemovingAndAddingWould) {
  // A named initializer_list keeps its backing array as long as it lives itself, so both renewals
  // in each case can read it.
  const std::initializer_list<std::string_view> names = {"聊天时间开始", "聊天时间到了"};
  struct Case {
    const char* label;
    // Done to the screen's registrations between the two renewals.
    std::function<void(NotificationCenter&, int* screen, std::vector<std::string>* calls)> between;
    // 0 when the standing registrations are moved without asking for callbacks, 2 when one is made
    // for each of the two names.
    int makesOnSecondRenewal;
  };
  const Case cases[] = {
      {"left as they were: moved", [](NotificationCenter&, int*, std::vector<std::string>*) {}, 0},
      {"one name removed: made anew",
       [](NotificationCenter& c, int* screen, std::vector<std::string>*) {
         // One of the two registrations is gone, and the renewal rebuilds the whole set: `make` is
         // called twice, not once for the missing name.
         c.removeObserver(screen, "聊天时间到了");
       },
       2},
      {"one added by hand too: both go, made anew",
       [](NotificationCenter& c, int* screen, std::vector<std::string>* calls) {
         // The observer now has three registrations, and the renewal has to clear the extra one
         // too: "by hand" does not appear in the expected calls. The block copies the pointer
         // `calls`, as the parameter itself ends with this function.
         c.addObserver(
             screen, [calls](const Notification&) { calls->push_back("by hand"); }, "聊天时间开始");
       },
       2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    NotificationCenter center;
    int screen = 0;
    int other = 0;
    std::vector<std::string> calls;
    int makes = 0;
    auto make = [&](std::string_view name) -> NotificationCenter::Callback {
      ++makes;
      return [&calls, label = std::string(name)](const Notification&) {
        calls.push_back("screen " + label);
      };
    };
    center.renewObserver(&screen, names, make);
    EXPECT_EQ(makes, 2);
    // Registered after the first renewal, so `other` stands behind the screen here. The second
    // renewal has to put the screen last, which the expected calls show by naming `other` first.
    for (const char* name : {"聊天时间开始", "聊天时间到了"}) {
      center.addObserver(
          &other, [&, name](const Notification&) { calls.push_back(std::string("other ") + name); },
          name);
    }
    test.between(center, &screen, &calls);
    makes = 0;
    center.renewObserver(&screen, names, make);
    EXPECT_EQ(makes, test.makesOnSecondRenewal);
    calls.clear();
    center.postNotificationName("聊天时间开始");
    center.postNotificationName("聊天时间到了");
    EXPECT_EQ(calls, (std::vector<std::string>{"other 聊天时间开始", "screen 聊天时间开始",
                                               "other 聊天时间到了", "screen 聊天时间到了"}));
    // Removing the observer ends what the renewals left, whichever way they went.
    calls.clear();
    center.removeObserver(&screen);
    center.postNotificationName("聊天时间开始");
    EXPECT_EQ(calls, std::vector<std::string>{"other 聊天时间开始"});
  }
}

TEST(NotificationCenter, ARenewalDuringAPostIsNotHeardByThatPost) {
  // Removed and added again, the renewed registration is not among those the post took.
  NotificationCenter center;
  int screen = 0;
  int other = 0;
  bool renewInPost = true;
  std::vector<std::string> calls;
  auto make = [&](std::string_view) -> NotificationCenter::Callback {
    return [&](const Notification&) { calls.push_back("screen"); };
  };
  // `other` registers first so that its block runs before the screen's turn and can renew that
  // registration while it is still pending.
  center.addObserver(
      &other,
      [&](const Notification&) {
        calls.push_back("other");
        if (renewInPost) center.renewObserver(&screen, {"聊天时间开始"}, make);
      },
      "聊天时间开始");
  center.renewObserver(&screen, {"聊天时间开始"}, make);
  center.postNotificationName("聊天时间开始");
  EXPECT_EQ(calls, (std::vector<std::string>{"other"}));
  // With the renewal switched off, the registration made during the first post stays in place and
  // is heard, behind `other`.
  renewInPost = false;
  calls.clear();
  center.postNotificationName("聊天时间开始");
  EXPECT_EQ(calls, (std::vector<std::string>{"other", "screen"}));
}

TEST(NotificationCenter, IsObservedFollowsTheRegistrations) {
  NotificationCenter center;
  int screen = 0;
  EXPECT_FALSE(center.isObserved("退出"));
  center.addObserver(
      &screen, [](const Notification&) {}, "退出");
  EXPECT_TRUE(center.isObserved("退出"));
  // This is the beginning of a registered name; names have to match whole.
  EXPECT_FALSE(center.isObserved("退"));
  center.removeObserver(&screen);
  EXPECT_FALSE(center.isObserved("退出"));
}

TEST(NotificationCenter, AnObserverReleasedByItsRemovalMayUseTheCenterAsItGoes) {
  // A screen held only by its own observer block goes when the block goes, and its destructor
  // removes its remaining registrations.
  NotificationCenter center;
  struct Screen {
    NotificationCenter* center;
    ~Screen() { center->removeObserver(this); }
  };
  auto screen = std::shared_ptr<Screen>(new Screen{&center});
  int heard = 0;
  center.addObserver(
      screen.get(), [&](const Notification&) { ++heard; }, "聊天时间到了");
  // The capture copies the shared_ptr, so after the reset below the block is the sole owner of the
  // screen.
  ObserverToken token =
      center.addObserverForName("退出", nullptr, [screen](const Notification&) {});
  screen.reset();
  // Releasing the block destroys the screen, whose destructor calls back into the center from
  // within this removal. A center holding a non-recursive lock while it released the block would
  // deadlock here.
  center.removeObserver(token);
  center.postNotificationName("聊天时间到了");
  EXPECT_EQ(heard, 0);
}

TEST(NotificationCenter, PostRunsObserversOnThePostersThread) {
  NotificationCenter center;
  std::thread::id calledOn;
  center.addObserverForName("KNOTIFICATION_onMesssageChanged", nullptr,
                            [&](const Notification&) { calledOn = std::this_thread::get_id(); });
  std::thread::id posterId;
  std::thread poster([&] {
    posterId = std::this_thread::get_id();
    center.postNotificationName("KNOTIFICATION_onMesssageChanged");
  });
  // The join orders the other thread's writes to both ids before the comparison.
  poster.join();
  EXPECT_EQ(calledOn, posterId);
}

TEST(NotificationCenter, ConcurrentPostsAddsAndRemovesAreSafe) {
  NotificationCenter center;
  std::atomic<int> heard{0};
  center.addObserverForName("tick", nullptr, [&](const Notification&) { ++heard; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto token = center.addObserverForName("tick", nullptr, [](const Notification&) {});
        center.postNotificationName("tick");
        // Each pass removes its own registration, so the threads alter the list while the others
        // post from it.
        center.removeObserver(token);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 200 posts makes 800. The counting observer is added before the threads start
  // and stays throughout, so it must hear each post exactly once; the passing observers count
  // nothing.
  EXPECT_EQ(heard, 800);
}

}  // namespace
}  // namespace platform
