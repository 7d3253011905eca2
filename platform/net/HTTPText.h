#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Text rules of HTTP that the client and the loopback servers share.
namespace platform::httptext {

std::string lowercase(std::string_view text);
// Without leading and trailing spaces, tabs, CR and LF.
std::string trim(std::string_view text);

// The media type of a Content-Type value: the part before ";", trimmed, lower case.
std::string mediaType(std::string_view contentType);

// Percent-escapes everything except letters, digits, "-._~" and the "/" and "?" that a query
// may hold unescaped.
std::string percentEscape(std::string_view text);
std::string percentDecode(std::string_view text, bool plusIsSpace);

// "name=value&..." in the given order, each side percent-escaped.
std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields);
// The pairs of a URL-encoded form, decoded, in their order.
std::vector<std::pair<std::string, std::string>> parseFormURLEncoded(std::string_view body);

// The file name a reply suggests for a download: the Content-Disposition "filename", else the
// last component of the URL's path. Always a plain name: directories are dropped, and an empty,
// "." or ".." name becomes "Unknown".
std::string suggestedFilename(std::string_view contentDisposition, std::string_view url);

}  // namespace platform::httptext
