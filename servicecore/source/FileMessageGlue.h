#pragma once

#include <cstdint>

class SerphoneCore;
struct _MediaThreadInfo;

// The core's glue around attachment transfers. An attachment of message type 6 travels gzip
// compressed: before its upload the file is compressed in place, its original kept under the
// name + ".ecbak" until the upload's end event puts it back; after its download the file is
// expanded in place (through the name + ".ecgz"). When it cannot be compressed it goes out as it
// is, as type 7. Every other type passes through untouched.
//
// Upload and download starts run on the caller's thread; the end steps on the file client's
// worker of the transfer, before the client library hears of the end.

// The core side of sendMediaMessage: the file client's start result, or 171030 for a type-6
// attachment without a file name.
int serphone_UploadFile(SerphoneCore* core, unsigned int* clientNo, const char* fileurl,
                        const char* uuid, const char* companyId, const char* companyPwd,
                        const char* fileName, const char* receiver, const char* msgDomain,
                        int msgType, int offset, int mcmType, const char* linkerid);
// The core side of downloadMediaMessage: the file client's start result.
int serphone_DownloadFile(SerphoneCore* core, unsigned int* clientNo, const char* fileurl,
                          const char* uuid, const char* fileName, int offset, int msgType);
// End of an upload (event slot 50): puts a type-6 original back, whatever the result. 0.
int serphone_process_onupload_file(SerphoneCore* core, unsigned int clientNo, int reason,
                                   int offset, const _MediaThreadInfo* record);
// End of a download (event slot 52): expands a type-6 file. 0, or 171037 when it cannot be
// expanded (the received file then stays as it came).
int serphone_process_ondownload_file(SerphoneCore* core, unsigned int clientNo, int reason,
                                     int offset, const _MediaThreadInfo* record);

// The name an upload keeps the original under, and the name a download is expanded from.
inline constexpr const char* kUploadBackupSuffix = ".ecbak";
inline constexpr const char* kDownloadTemporarySuffix = ".ecgz";
