/*
 * Feeds small XML property lists to the parser and checks the JSON that comes back, or that
 * nothing comes back when the list is malformed. plist() adds the XML header and root element, so
 * a case spells out only the value under test. The last test follows the same data one step
 * further: it writes Info.plist into a temporary folder, points the "resources" setting there and
 * expects the bundle's display name to change with the file.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace platform {
namespace {

std::string plist(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + value + "</plist>";
}

TEST(PropertyList, ReadsEveryValueKind) {
  const std::optional<nlohmann::json> list = PropertyList::parse(
      plist("<dict><key>200</key><string>成功</string><key>n</key><integer> -42 </integer>"
            "<key>r</key><real>2.5</real><key>t</key><true/><key>f</key><false/>"
            "<key>a</key><array><string>x</string><integer>1</integer></array>"
            "<key>d</key><data>AAE=</data><key>e</key><string/></dict>"));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((*list)["200"], "成功");
  EXPECT_EQ((*list)["n"], -42);
  EXPECT_EQ((*list)["r"], 2.5);
  EXPECT_EQ((*list)["t"], true);
  EXPECT_EQ((*list)["f"], false);
  EXPECT_EQ((*list)["a"], nlohmann::json::parse(R"(["x", 1])"));
  // The Base64 text AAE= holds the two bytes 0 and 1. The length is given because a literal that
  // starts with NUL would otherwise read as an empty string.
  EXPECT_EQ((*list)["d"], std::string("\0\1", 2));
  EXPECT_EQ((*list)["e"], "");
}

TEST(PropertyList, RefusesMalformedLists) {
  struct Case {
    const char* what;
    std::string xml;
  };
  // The first two cases skip plist(), which would supply the valid root they must lack.
  const Case cases[] = {
      {"not XML", "<plist><dict>"},
      {"another root", "<dict></dict>"},
      {"empty plist", plist("")},
      {"two values", plist("<string/><string/>")},
      {"key without value", plist("<dict><key>k</key></dict>")},
      {"value without key", plist("<dict><string>v</string></dict>")},
      {"integer that does not read", plist("<integer>12a</integer>")},
      {"unknown element", plist("<set/>")},
      {"data that is not Base64", plist("<data>***</data>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(PropertyList::parse(c.xml).has_value());
  }
}

TEST(PropertyList, MissingFileReadsNothing) {
  test::TemporaryFolder folder;
  EXPECT_FALSE(PropertyList::read(folder.file("none.plist")).has_value());
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // read opens it.
  std::ofstream(folder.file("list.plist")) << plist("<array/>");
  EXPECT_EQ(PropertyList::read(folder.file("list.plist")), nlohmann::json::array());
}

TEST(Bundle, DisplayNameComesFromTheInformationTable) {
  test::TemporaryFolder folder;
  Settings::set("resources", folder.path());
  EXPECT_EQ(Bundle::mainBundle().displayName(), Bundle::kDefaultName);
  std::ofstream(folder.file("Info.plist"))
      << plist("<dict><key>CFBundleName</key><string>Short</string></dict>");
  EXPECT_EQ(Bundle::mainBundle().displayName(), "Short");
  std::ofstream(folder.file("Info.plist")) << plist(
      "<dict><key>CFBundleName</key><string>Short</string>"
      "<key>CFBundleDisplayName</key><string>旅行</string></dict>");
  EXPECT_EQ(Bundle::mainBundle().displayName(), "旅行");
  // The setting is shared by the whole process and would otherwise still name this folder in later
  // tests.
  Settings::clear("resources");
}

}  // namespace
}  // namespace platform
