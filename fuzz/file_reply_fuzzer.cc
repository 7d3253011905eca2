// Feeds arbitrary bytes to every parser of the file server's replies: the small reply the HTTP
// connection reads (status line, headers, body), a download's reply head, the JSON statusCode
// reply and the Content-Range value. A parsed body never holds more bytes than arrived, and a
// statusCode is only ever read from a text of digits.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "servicecore/source/FileClientText.h"
#include "servicecore/source/http/HttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string_view bytes(text, size);

  HttpResponse response;
  if (response.Parse(text, static_cast<int>(size)) == 0) {
    if (response.GetData().size() > size) std::abort();
    if (!FindStatusReason(response.GetStatusCode())) std::abort();
  }
  HttpMessage headers;
  (void)headers.ParseHeaders(text, static_cast<int>(size));
  (void)HttpStatusCodeOf(text, static_cast<int>(size));

  DownloadReplyHead head;
  (void)ParseDownloadReplyHead(bytes, 10240, &head);

  int statusCode = -1;
  std::optional<uint32_t> offset;
  if (ParseStatusCodeReply(bytes, &statusCode, &offset) == 0 && statusCode < 0) std::abort();
  (void)ParseContentRangeStart(bytes);
  return 0;
}
