/*
 * Gives a key a value in the process, in the environment or in neither, and checks which one a
 * read returns. Both places are shared by the whole process, so the tests use keys of their own
 * and remove them before they end.
 */
#include "platform/foundation/Settings.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Settings, SetValueWinsOverEnvironmentWhichWinsOverDefault) {
  const char* key = "test.settings-order";
  ASSERT_EQ(Settings::environmentName(key), "PALVOR_TEST_SETTINGS_ORDER");
  EXPECT_EQ(Settings::text(key, "built-in"), "built-in");

  setenv("PALVOR_TEST_SETTINGS_ORDER", "from-env", 1);
  EXPECT_EQ(Settings::text(key, "built-in"), "from-env");

  Settings::set(key, "from-program");
  EXPECT_EQ(Settings::text(key, "built-in"), "from-program");

  Settings::clear(key);
  unsetenv("PALVOR_TEST_SETTINGS_ORDER");
  EXPECT_EQ(Settings::text(key, "built-in"), "built-in");
}

TEST(Settings, OnlyTheWholeVariableNameMatches) {
  // Both start with the full name PALVOR_TEST_KEY, but a match needs '=' right after the key's
  // last character, so neither answers for test.key.
  setenv("PALVOR_TEST_KEY_LONGER", "longer", 1);
  setenv("PALVOR_TEST_KEYS", "plural", 1);
  // Names that break off inside the prefix, or hold it further on.
  setenv("PALVOR", "bare", 1);
  setenv("PALVORTEST_KEY", "no underscore", 1);
  setenv("XPALVOR_TEST_KEY", "shifted", 1);
  EXPECT_EQ(Settings::text("test.key", "default"), "default");
  setenv("PALVOR_TEST_KEY", "", 1);
  EXPECT_EQ(Settings::text("test.key", "default"), "");
  // Upper-casing and turning '-' into '_' lead this spelling to the same variable as test.key.
  EXPECT_EQ(Settings::text("Test-Key", "default"), "");
  EXPECT_EQ(Settings::value("test.key.longer"), "longer");
  for (const char* name : {"PALVOR_TEST_KEY_LONGER", "PALVOR_TEST_KEYS", "PALVOR_TEST_KEY",
                           "PALVOR", "PALVORTEST_KEY", "XPALVOR_TEST_KEY"}) {
    unsetenv(name);
  }
  EXPECT_EQ(Settings::value("test.key"), std::nullopt);
}

TEST(Settings, EmptyOverrideIsAValue) {
  Settings::set("test.empty", "");
  EXPECT_EQ(Settings::text("test.empty", "default"), "");
  Settings::clear("test.empty");
}

TEST(Settings, SteadyTextFollowsEverySetAndClear) {
  const char* key = "test.steady";
  setenv("PALVOR_TEST_STEADY", "from-env", 1);
  Settings::set("test.other", "x");  // whatever was kept before the variable existed goes
  EXPECT_EQ(Settings::steadyText(key, "built-in"), "from-env");
  Settings::set(key, "first");
  EXPECT_EQ(Settings::steadyText(key, "built-in"), "first");
  EXPECT_EQ(Settings::steadyText(key, "other default"), "first");
  Settings::set(key, "second");
  EXPECT_EQ(Settings::steadyText(key, "built-in"), "second");
  Settings::clear(key);
  EXPECT_EQ(Settings::steadyText(key, "built-in"), "from-env");
  unsetenv("PALVOR_TEST_STEADY");
  // unsetenv does not raise the change count. Clearing a key does, even an unrelated one, and that
  // drops the kept "from-env".
  Settings::clear("test.other");
  EXPECT_EQ(Settings::steadyText(key, "built-in"), "built-in");
  // What is kept is that no value was found, not the default, so each call applies its own.
  EXPECT_EQ(Settings::steadyText(key, ""), "");
}

}  // namespace
}  // namespace platform
