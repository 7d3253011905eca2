#include "servicecore/source/call/ECMediaLayer.h"

#include <gtest/gtest.h>

#include "servicecore/source/call/CallActionInterface.h"
#include "servicecore/source/testsupport/EnginelessMediaInterface.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

// The media layer's three adaptations, and what a program without media engines answers.

namespace {

TEST(ECMediaLayer, AdaptsVadNetworkTypeAndCapture) {
  RecordingMediaInterface media;
  ECMediaLayer layer(media);
  layer.ECML_set_VAD_status(3, true);
  layer.ECML_set_VAD_status(3, false);
  layer.ECML_set_network_type(0, -1, true);
  layer.ECML_set_network_type(0, 2, false);
  tessaromedia::CaptureCapability capability;
  capability.width = 640;
  capability.height = 480;
  capability.maxFPS = 15;
  layer.ECML_start_capture(4, capability);
  // Compares the whole log, so an extra, missing or reordered call fails the test as well as a
  // wrong argument.
  EXPECT_EQ(media.calls(),
            (std::vector<std::string>{
                "ECMedia_set_VAD_status(3,3,0)", "ECMedia_set_VAD_status(3,3,1)",
                "ECMedia_set_network_type(0,-1,wifi)", "ECMedia_set_network_type(0,2,)",
                "ECMedia_start_capture(4,640x480@15)"}));
}

TEST(EnginelessMediaInterface, AnswersAsEnginesThatWereNeverCreated) {
  EnginelessMediaInterface media;
  ECMediaLayer layer(media);
  // Starts at -1 so that the check after the failed create shows the id was left alone.
  int channel = -1;
  serphone::CallStatisticsInfo statistics;
  EXPECT_EQ(layer.ECML_init_audio(), -99);
  EXPECT_EQ(layer.ECML_init_video(), 1);
  EXPECT_EQ(layer.ECML_uninit_audio(), -99);
  EXPECT_EQ(layer.ECML_audio_create_channel(channel, false), -998);
  EXPECT_EQ(channel, -1);
  tessaromedia::VideoCodec codec{};
  EXPECT_EQ(layer.ECML_set_send_codec_video(0, codec), -998);
  EXPECT_EQ(layer.ECML_num_of_supported_codecs_audio(), 0);
  EXPECT_EQ(layer.ECML_num_of_capture_devices(), 0);
  // A negative channel gives -1, while a plausible one gets as far as the absent engine and gives
  // -998.
  EXPECT_EQ(layer.ECML_get_media_statistics(-1, false, statistics), -1);
  EXPECT_EQ(layer.ECML_get_media_statistics(0, false, statistics), -998);
  // Called on the interface itself because the layer can send only "wifi" or an empty string.
  EXPECT_EQ(media.ECMedia_set_network_type(0, -1, "noNetwork"), -99);
  EXPECT_EQ(media.ECMedia_set_network_type(0, -1, nullptr), -99);
  EXPECT_EQ(layer.ECML_send_dtmf(0, '1'), -998);
}

}  // namespace
