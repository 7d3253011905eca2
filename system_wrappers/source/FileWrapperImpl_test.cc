/*
 * Runs the file wrapper through its interface on real files in a temporary folder. The tests
 * follow return values together with Open, because some refusals keep the file and others close
 * it. The fixture gives each test a new wrapper and folder, so no limit, flag or name carries
 * over.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "system_wrappers/interface/FileWrapper.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace tessaromedia {
namespace {

class FileWrapperTest : public ::testing::Test {
 protected:
  std::unique_ptr<FileWrapper> file{FileWrapper::Create()};
  platform::test::TemporaryFolder folder;

  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = folder.file(name);
    // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
    // the file closed before a test opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(FileWrapperTest, WriteLimitCountsFromTheOpenOrRewind) {
  ASSERT_EQ(file->OpenFile(folder.file("limited").c_str(), /*readOnly=*/false), 0);
  EXPECT_TRUE(file->Open());
  EXPECT_EQ(file->SetMaxFileSize(100), 0);
  const char block[60] = {};
  EXPECT_TRUE(file->Write(block, 60));
  // 60 + 60 would pass the limit of 100. After the rewind below the count is 0 again, and the same
  // block fits.
  EXPECT_FALSE(file->Write(block, 60));
  EXPECT_TRUE(file->Open());  // a refused write keeps the file
  EXPECT_EQ(file->Rewind(), 0);
  EXPECT_TRUE(file->Write(block, 60));
  EXPECT_FALSE(file->Write(nullptr, 1));
  EXPECT_FALSE(file->Write(block, -1));
}

TEST_F(FileWrapperTest, ReadOnlyFileClosesAtAShortReadUnlessItLoops) {
  const std::string path = WriteFile("five", "abcde");
  char buffer[8] = {};
  ASSERT_EQ(file->OpenFile(path.c_str(), /*readOnly=*/true), 0);
  EXPECT_EQ(file->Rewind(), -1);
  EXPECT_FALSE(file->Write("x", 1));
  EXPECT_EQ(file->WriteText("%d", 1), -1);
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_TRUE(file->Open());
  // Only "de" is left, so a request for 3 gets 2, and that short read closes the file; the next
  // read finds no stream.
  EXPECT_EQ(file->Read(buffer, 3), 2);
  EXPECT_FALSE(file->Open());
  EXPECT_EQ(file->Read(buffer, 3), -1);

  ASSERT_EQ(file->OpenFile(path.c_str(), /*readOnly=*/true, /*loop=*/true), 0);
  EXPECT_EQ(file->Read(buffer, 8), 5);
  EXPECT_TRUE(file->Open());
  EXPECT_EQ(file->Rewind(), 0);
  EXPECT_EQ(file->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(file->Read(buffer, -1), -1);
}

TEST_F(FileWrapperTest, FileNameIsCutToTheBuffer) {
  const std::string path = WriteFile("0123456789", "");
  ASSERT_EQ(file->OpenFile(path.c_str(), /*readOnly=*/true), 0);
  char name[16];
  EXPECT_EQ(file->FileName(name, 8), 0);
  // A buffer of 8 holds 7 bytes and the terminator. The path is surely longer, as the file's own
  // name has 10 characters.
  EXPECT_EQ(std::string(name), path.substr(0, 7));
  char whole[1024];
  EXPECT_EQ(file->FileName(whole, sizeof(whole)), 0);
  EXPECT_EQ(std::string(whole), path);
  EXPECT_EQ(file->CloseFile(), 0);
  // CloseFile has cleared both the name and the stream, so these two calls have nothing to work
  // on.
  EXPECT_EQ(file->FileName(whole, sizeof(whole)), -1);
  EXPECT_EQ(file->Flush(), -1);
}

TEST_F(FileWrapperTest, RefusesOverlongAndUnopenableNames) {
  const std::string tooLong(1024, 'a');
  EXPECT_EQ(file->OpenFile(tooLong.c_str(), /*readOnly=*/true), -1);
  // fopen creates no directories, so a file below an absent one cannot be opened even for writing.
  EXPECT_EQ(file->OpenFile(folder.file("missing/file").c_str(), /*readOnly=*/false), -1);
  EXPECT_FALSE(file->Open());
}

TEST_F(FileWrapperTest, WritesTextAndKeepsTheLastOpenedFile) {
  const std::string first = folder.file("first.txt");
  const std::string second = folder.file("second.txt");
  ASSERT_EQ(file->OpenFile(first.c_str(), /*readOnly=*/false, /*loop=*/false, /*text=*/true), 0);
  EXPECT_EQ(file->WriteText("%s %d\n", "one", 1), 6);
  ASSERT_EQ(file->OpenFile(second.c_str(), /*readOnly=*/false, /*loop=*/false, /*text=*/true), 0);
  EXPECT_EQ(file->WriteText("two"), 3);
  EXPECT_EQ(file->Flush(), 0);
  // Both files can be read while the wrapper is still open: the second OpenFile closed the first
  // stream, and Flush moved "two" out of the stdio buffer.
  std::ifstream firstIn(first), secondIn(second);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(firstIn), {}), "one 1\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secondIn), {}), "two");
}

}  // namespace
}  // namespace tessaromedia
