#pragma once

#include <functional>
#include <string>

// The demo's picture step at the level of the core's flat call interface: one engine sends a
// picture as an attachment (sendMediaMessage: the upload is the message's send), the other
// downloads the attachment of the pushed message from the download server it was given
// (downloadMediaMessage). Each side prints the picture's MD5, so both can be compared.
//
// The engine's event table hands the two end events to onUploadFile and onDownloadFile (any
// core thread); the other functions wait for them on the caller's thread.
namespace PictureStep {

using Print = std::function<void(const std::string& line)>;

// Client slots 15 and 17.
void onUploadFile(unsigned int clientNo, int reason, int offset);
void onDownloadFile(unsigned int clientNo, int result, int offset);

// Writes a picture into `folder` and sends it to `receiver` as the logged-in account whose link
// id is `linkId`; its MD5 into `md5`. False when the core refuses or the upload fails.
bool sendPicture(const std::string& folder, const std::string& receiver, const std::string& linkId,
                 const Print& print, std::string* md5);
// Downloads the attachment of the pushed message `pushJson` into `folder`, from `lvs`
// ("host:port") when its address is a path; the received file's MD5 into `md5`.
bool receivePicture(const std::string& pushJson, const std::string& lvs, const std::string& folder,
                    const Print& print, std::string* md5);

}  // namespace PictureStep
