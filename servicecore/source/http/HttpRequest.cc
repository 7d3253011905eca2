/*
 * Turns a method, a URI and the header values kept by HttpMessage into one HTTP/1.1 request text.
 * The setters store the parts; Encode checks them first and then builds the text in a local
 * string, which is moved to the caller only at the end. The overload without a time reads the
 * clock and calls the other.
 */
#include "servicecore/source/http/HttpRequest.h"

#include <cassert>
#include <cstdio>

namespace {

// Indexed by the HTTP_METHOD_ constants, so the order must follow their values 0 to 3.
constexpr const char* kMethodNames[] = {"GET", "PUT", "DELETE", "POST"};
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kDateBuffer = 64;

struct WrittenHeader {
  const char* name;
  HttpMessage::Field field;
};

// The optional headers in the order they are written, after "Date:".
constexpr WrittenHeader kWrittenHeaders[] = {
    {"Accept:", HttpMessage::Field::kAccept},
    {"Authorization:", HttpMessage::Field::kAuthorization},
    {"Host:", HttpMessage::Field::kHost},
    {"Agent:", HttpMessage::Field::kAgent},
    {"Range:", HttpMessage::Field::kRange},
    {"Content-Range:", HttpMessage::Field::kContentRange},
    {"Accept-Ranges:", HttpMessage::Field::kAcceptRanges},
    {"kvd_params:", HttpMessage::Field::kKvdParams},
};

bool hasControlByte(const std::string& text) {
  // Read as unsigned, because with a signed char UTF-8 bytes such as 0xe4 would be negative and
  // count as below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The asctime layout without its newline: "Fri Dec 11 06:24:10 2026".
std::string dateText(const std::tm& local) {
  char text[kDateBuffer];
  // A weekday or month out of range falls back to the first name, which keeps the index inside the
  // tables.
  const int day = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
  const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDayNames[day],
                kMonthNames[month], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  return text;
}

void appendHeader(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += value;
  out += "\r\n";
}

}  // namespace

void HttpRequest::SetMethod(int method) {
  assert(method >= HTTP_METHOD_GET && method <= HTTP_METHOD_POST);
  // The assert is gone in NDEBUG builds; this check still keeps method_ a valid index into
  // kMethodNames.
  if (method < HTTP_METHOD_GET || method > HTTP_METHOD_POST) return;
  method_ = method;
}

void HttpRequest::SetURI(const char* uri) {
  assert(uri != nullptr);
  if (!uri) return;
  uri_ = uri;
  // A separate flag, so that an empty URI counts as set.
  hasUri_ = true;
}

int HttpRequest::Encode(std::string* out) const {
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Encode(out, local);
}

int HttpRequest::Encode(std::string* out, const std::tm& local) const {
  if (method_ < 0) return kEncodeNoMethod;
  if (!hasUri_) return kEncodeNoUri;
  if (hasControlByte(uri_)) return kEncodeControlByte;
  // Goes through all fields, including those that kWrittenHeaders does not list. The body is not
  // checked and may hold any byte.
  for (size_t field = 0; field < static_cast<size_t>(Field::kCount); ++field) {
    const auto& value = Value(static_cast<Field>(field));
    if (value && hasControlByte(*value)) return kEncodeControlByte;
  }

  std::string text;
  text.reserve(512 + GetData().size());
  text += kMethodNames[method_];
  text += ' ';
  text += uri_;
  text += " HTTP/1.1\r\n";
  appendHeader(text, "Date:", dateText(local));
  for (const WrittenHeader& header : kWrittenHeaders) {
    // A value that is set but empty still writes its header name.
    if (const auto& value = Value(header.field)) appendHeader(text, header.name, *value);
  }
  appendHeader(text, "Connection:", Value(Field::kConnection).value_or("close"));
  appendHeader(text, "Content-Type:", Value(Field::kContentType).value_or("text/plain"));
  // A marker announces its length but adds no body: with 5000 the text says "Content-Length:5000"
  // and ends at the blank line.
  const bool announced = HasBody() || HasMarker();
  appendHeader(text, "Content-Length:", std::to_string(announced ? ContentLength() : 0));
  text += "\r\n";
  if (HasBody()) text += GetData();
  *out = std::move(text);
  return 0;
}
