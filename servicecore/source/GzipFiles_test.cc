/*
 * Runs the helpers on real files in a temporary folder and compares bytes and return codes. The
 * tests call the gzip program through the shell, so it must be installed.
 */
#include "servicecore/source/GzipFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/testsupport/TextFiles.h"

// The two gzip helpers against each other and against the gzip program, with the failures the
// helpers must not pass for success: unreadable input, an unwritable output, a cut-off gzip.

namespace {

using platform::test::TemporaryFolder;

// Makes 208890 bytes, twelve full 16384-byte buffers and a part of a thirteenth, so the copy loops
// run many times.
std::string sample() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(GzipFiles, CompressedFilesExpandToTheSameBytesAndPassGzipTest) {
  TemporaryFolder folder;
  // Covers no data, many buffers, and bytes that are not text. The length 4 is needed because the
  // leading zero byte would otherwise end the string at once.
  for (const std::string& content : {std::string(), sample(), std::string("\0\xff\x1f\x8b", 4)}) {
    SCOPED_TRACE(content.size());
    WriteTextFile(folder.file("in"), content);
    ASSERT_EQ(
        serphone_compressFile2Gz(nullptr, folder.file("in").c_str(), folder.file("in.gz").c_str()),
        0);
    const std::string gz = ReadTextFile(folder.file("in.gz"));
    ASSERT_GE(gz.size(), 2u);
    // These two bytes open every gzip file, so they are expected even for empty content.
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    // An outside judge: two helpers sharing the same mistake would still agree with each other.
    EXPECT_EQ(std::system(("gzip -t " + folder.file("in.gz")).c_str()), 0);
    ASSERT_EQ(serphone_uncompressGz2File(nullptr, folder.file("in.gz").c_str(),
                                         folder.file("out").c_str()),
              0);
    EXPECT_EQ(ReadTextFile(folder.file("out")), content);
  }
}

TEST(GzipFiles, AFileMadeByGzipExpandsAndPlainInputPassesThrough) {
  TemporaryFolder folder;
  WriteTextFile(folder.file("made"), sample());
  // -k keeps the input file, and -9 compresses at another level than the helper uses.
  ASSERT_EQ(std::system(("gzip -k -9 " + folder.file("made")).c_str()), 0);
  ASSERT_EQ(serphone_uncompressGz2File(nullptr, folder.file("made.gz").c_str(),
                                       folder.file("out").c_str()),
            0);
  EXPECT_EQ(ReadTextFile(folder.file("out")), sample());

  WriteTextFile(folder.file("plain"), "not gzip at all");
  ASSERT_EQ(serphone_uncompressGz2File(nullptr, folder.file("plain").c_str(),
                                       folder.file("out2").c_str()),
            0);
  EXPECT_EQ(ReadTextFile(folder.file("out2")), "not gzip at all");
}

TEST(GzipFiles, FailuresAreReportedAndLeaveNoOutput) {
  TemporaryFolder folder;
  EXPECT_EQ(serphone_compressFile2Gz(nullptr, folder.file("missing").c_str(),
                                     folder.file("x.gz").c_str()),
            kGzipCannotOpenInput);
  WriteTextFile(folder.file("in"), sample());
  // The input exists here, so the missing parent folder of the output is what fails.
  EXPECT_EQ(serphone_compressFile2Gz(nullptr, folder.file("in").c_str(),
                                     folder.file("no/such/folder.gz").c_str()),
            kGzipCannotOpenOutput);
  EXPECT_EQ(
      serphone_uncompressGz2File(nullptr, folder.file("missing").c_str(), folder.file("x").c_str()),
      kGunzipCannotOpenInput);

  // A gzip file cut in the middle of its stream is a failure, not a shorter file.
  ASSERT_EQ(
      serphone_compressFile2Gz(nullptr, folder.file("in").c_str(), folder.file("in.gz").c_str()),
      0);
  const std::string gz = ReadTextFile(folder.file("in.gz"));
  // Half the file still holds the whole gzip header, so opening succeeds and the damage is met
  // while reading or closing.
  WriteTextFile(folder.file("cut.gz"), gz.substr(0, gz.size() / 2));
  EXPECT_EQ(serphone_uncompressGz2File(nullptr, folder.file("cut.gz").c_str(),
                                       folder.file("cut").c_str()),
            kGunzipCopyFailed);
  // The output had already been opened for writing, so its absence shows that the helper removed
  // it.
  EXPECT_FALSE(std::filesystem::exists(folder.file("cut")));
  // The same cut input gives another code here, because the output fails to open before any data
  // is read.
  EXPECT_EQ(serphone_uncompressGz2File(nullptr, folder.file("cut.gz").c_str(),
                                       folder.file("no/such/out").c_str()),
            kGunzipCannotOpenOutput);
}

}  // namespace
