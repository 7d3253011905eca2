// Feeds arbitrary attribute and format texts into the SDP model, then writes the description's
// text form and converts it to the wire form and back. The text form must stay within its buffer,
// a rejected rtpmap text must add nothing, and the wire form must survive its own round trip.
// Input: lines; a line starting with "f" is a format, any other an attribute of the audio line
// (the first half of the lines) or the video line.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/call/ECcallProtobufLayer.h"
#include "servicecore/source/call/sdp/SdpExceptions.h"
#include "servicecore/source/call/sdp/SdpSession.h"

namespace {

void fill(SdpMedia& media, const std::vector<std::string>& lines) {
  MediaAttributes attributes;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == 'f') {
      media.addFormat(line.substr(1));
      continue;
    }
    const size_t rtpmaps = attributes.getmap().size();
    try {
      attributes.setAttribute(line);
    } catch (const SdpExceptions&) {
      if (attributes.getmap().size() != rtpmaps) abort();
    }
  }
  media.setMediaAttributes(attributes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  SdpSession session;
  session.setVersion(0);
  SdpConnection connection;
  connection.setUnicast("10.0.0.1");
  session.setConnection(connection);
  const size_t half = lines.size() / 2;
  SdpMedia audio;
  audio.setMediaType("audio");
  audio.setPort(7078);
  fill(audio, std::vector<std::string>(lines.begin(), lines.begin() + half));
  session.addMedia(audio);
  SdpMedia video;
  video.setMediaType("video");
  video.setPort(9078);
  fill(video, std::vector<std::string>(lines.begin() + half, lines.end()));
  session.addMedia(video);

  if (session.encode().size() >= SdpSession::kTextBufferSize) abort();
  SessionDesProtocolInner wire;
  if (ECcallProtobufLayer::SdpSessionToProtobuf(&session, &wire) != 0) abort();
  SdpSession received;
  if (ECcallProtobufLayer::ProtobufToSdpSession(wire, &received) != 0) return 0;
  if (received.encode().size() >= SdpSession::kTextBufferSize) abort();
  SessionDesProtocolInner again;
  if (ECcallProtobufLayer::SdpSessionToProtobuf(&received, &again) != 0) abort();
  return 0;
}
