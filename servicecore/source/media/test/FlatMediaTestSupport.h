#pragma once

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "testing/media/RtpPeer.h"

// Helpers of the flat media interface's tests over the real engines.
namespace flatmediatest {

// The voice codec the engine offers under `name`.
inline tessaromedia::CodecInst CodecNamed(ECMediaInterface& media, const char* name) {
  const int count = media.ECMedia_num_of_supported_codecs_audio();
  std::vector<tessaromedia::CodecInst> codecs(static_cast<size_t>(std::max(count, 0)));
  EXPECT_EQ(media.ECMedia_get_supported_codecs_audio(codecs.data()), 0);
  for (const tessaromedia::CodecInst& codec : codecs) {
    if (strcasecmp(codec.plname, name) == 0) return codec;
  }
  ADD_FAILURE() << name << " not offered";
  return {};
}

// A voice channel sending PCMU to `peer` and receiving on a port pair of its own.
inline int SendingVoiceChannel(ECMediaInterface& media, testbed::RtpPeer& peer) {
  int channel = -1;
  EXPECT_EQ(media.ECMedia_audio_create_channel(channel, false), 0);
  EXPECT_GE(channel, 0);
  tessaromedia::CodecInst pcmu = CodecNamed(media, "PCMU");
  EXPECT_EQ(media.ECMedia_set_send_codec_audio(channel, pcmu), 0);
  const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  EXPECT_EQ(ports.size(), 2u);
  if (ports.size() == 2) {
    EXPECT_EQ(media.ECMedia_set_local_receiver(channel, ports[0], ports[1]), 0);
  }
  EXPECT_EQ(media.ECMedia_audio_set_send_destination(channel, peer.port(testbed::RtpPeer::kRtp),
                                                     "127.0.0.1", -1,
                                                     peer.port(testbed::RtpPeer::kRtcp)),
            0);
  EXPECT_EQ(media.ECMedia_audio_start_receive(channel), 0);
  EXPECT_EQ(media.ECMedia_audio_start_send(channel), 0);
  return channel;
}

}  // namespace flatmediatest
