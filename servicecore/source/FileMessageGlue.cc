/*
 * Hands attachment uploads and downloads to the core's file client and puts a gzip step around
 * those of type 6. While such an upload runs, the compressed file stands under the caller's name
 * and the original under the backup name. The start and end steps are tied only through the file
 * system: both derive the backup path from the file name and the same suffix. A download needs
 * work only at its end event.
 */
#include "servicecore/source/FileMessageGlue.h"

#include <cstdio>
#include <string>

#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/GzipFiles.h"
#include "servicecore/source/MediaThreadInfo.h"
#include "servicecore/source/SerphoneCore.h"

namespace {

constexpr int kTypeGzipped = 6;
constexpr int kTypePlainFile = 7;

int startUpload(SerphoneCore* core, unsigned int* clientNo, const char* fileurl, const char* uuid,
                const char* companyId, const char* companyPwd, const char* fileName,
                const char* receiver, const char* msgDomain, int msgType, int offset, int mcmType,
                const char* linkerid) {
  return core->fileClient().AsynUploadFile(clientNo, fileurl, uuid, companyId, companyPwd, fileName,
                                           receiver, msgDomain, msgType,
                                           static_cast<uint32_t>(offset), mcmType, linkerid);
}

// Deletes what stands under `name` and renames `backup` back to it.
void restore(const std::string& name, const std::string& backup) {
  // The removal comes first because std::rename onto an existing file is not portable. Call this
  // only while `backup` exists, since `name` is deleted before the rename is tried.
  std::remove(name.c_str());
  std::rename(backup.c_str(), name.c_str());
}

}  // namespace

int serphone_UploadFile(SerphoneCore* core, unsigned int* clientNo, const char* fileurl,
                        const char* uuid, const char* companyId, const char* companyPwd,
                        const char* fileName, const char* receiver, const char* msgDomain,
                        int msgType, int offset, int mcmType, const char* linkerid) {
  if (msgType != kTypeGzipped) {
    return startUpload(core, clientNo, fileurl, uuid, companyId, companyPwd, fileName, receiver,
                       msgDomain, msgType, offset, mcmType, linkerid);
  }
  // Only this path builds file names from `fileName`; the other types hand it on as it came.
  if (!fileName || !*fileName) return kErrCoreInvalidArgument;
  const std::string name = fileName;
  const std::string backup = name + kUploadBackupSuffix;
  // Moving the original aside lets the compressed copy take its name, so the client is given the
  // same `fileName` either way: a.jpg becomes a.jpg.ecbak, and the new a.jpg is the gzip file.
  const int renamed = std::rename(name.c_str(), backup.c_str());
  SERPHONE_LOG("serphone_UploadFile,rename,ret=%d,old=%s,new=%s", renamed, name.c_str(),
               backup.c_str());
  if (renamed != 0) {
    // Nothing has moved yet, so the original goes out from its own place.
    return startUpload(core, clientNo, fileurl, uuid, companyId, companyPwd, fileName, receiver,
                       msgDomain, kTypePlainFile, offset, mcmType, linkerid);
  }
  if (serphone_compressFile2Gz(core, backup.c_str(), name.c_str()) != 0) {
    // Must come before the start: it clears any partial output, so that the upload reads the
    // original.
    restore(name, backup);
    return startUpload(core, clientNo, fileurl, uuid, companyId, companyPwd, fileName, receiver,
                       msgDomain, kTypePlainFile, offset, mcmType, linkerid);
  }
  const int started = startUpload(core, clientNo, fileurl, uuid, companyId, companyPwd, fileName,
                                  receiver, msgDomain, kTypeGzipped, offset, mcmType, linkerid);
  // A refused start is undone here; after a good one the files stay as they are for
  // serphone_process_onupload_file.
  if (started != 0) restore(name, backup);
  return started;
}

int serphone_DownloadFile(SerphoneCore* core, unsigned int* clientNo, const char* fileurl,
                          const char* uuid, const char* fileName, int offset, int msgType) {
  return core->fileClient().AsynDownloadFile(clientNo, fileurl, uuid, fileName,
                                             static_cast<uint32_t>(offset), msgType);
}

int serphone_process_onupload_file(SerphoneCore* /*core*/, unsigned int clientNo, int reason,
                                   int offset, const _MediaThreadInfo* record) {
  SERPHONE_LOG("serphone_process_onupload_file,clientNo=%u,reason=%d,offset=%d", clientNo, reason,
               offset);
  // The type test protects files sent as type 7, which have no backup: restore would delete them
  // first.
  if (!record || record->msgType != kTypeGzipped || record->fileName.empty()) return 0;
  restore(record->fileName, record->fileName + kUploadBackupSuffix);
  return 0;
}

int serphone_process_ondownload_file(SerphoneCore* core, unsigned int clientNo, int reason,
                                     int offset, const _MediaThreadInfo* record) {
  SERPHONE_LOG("serphone_process_ondownload_file,clientNo=%u,reason=%d,offset=%d", clientNo, reason,
               offset);
  if (reason != 0 || !record || record->msgType != kTypeGzipped || record->fileName.empty()) {
    return 0;
  }
  const std::string& name = record->fileName;
  const std::string temporary = name + kDownloadTemporarySuffix;
  // Source and output need different names: a.txt moves to a.txt.ecgz and is expanded into a.txt.
  const int renamed = std::rename(name.c_str(), temporary.c_str());
  SERPHONE_LOG("%s,rename,ret=%d,old=%s,new=%s", "serphone_process_ondownload_file", renamed,
               name.c_str(), temporary.c_str());
  if (renamed != 0) return kErrCoreExpandFailed;
  if (serphone_uncompressGz2File(core, temporary.c_str(), name.c_str()) != 0) {
    restore(name, temporary);
    return kErrCoreExpandFailed;
  }
  // Until the expansion has succeeded this is the only copy of the received bytes, so it goes
  // last.
  std::remove(temporary.c_str());
  return 0;
}
