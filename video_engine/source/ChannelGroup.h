#pragma once

#include <memory>
#include <set>

namespace tessaromedia {

class BitrateController;
class ProcessThread;
class RemoteBitrateEstimator;
class ViEChannel;
class ViEEncoder;
class VieRemb;

// Channels that share one REMB, one send-side bitrate controller and one receive-side bitrate
// estimator. Owned by the channel manager, used under its lock.
class ChannelGroup {
 public:
  explicit ChannelGroup(ProcessThread* process_thread);
  ~ChannelGroup();

  void AddChannel(int channel_id);
  // The estimator forgets `remote_ssrc`'s stream.
  void RemoveChannel(int channel_id, unsigned int remote_ssrc);
  bool HasChannel(int channel_id);
  bool Empty();

  BitrateController* GetBitrateController();
  RemoteBitrateEstimator* GetRemoteBitrateEstimator();

  // REMB on in the channel's module when it sends or receives it, and the module added to or
  // removed from the REMB's lists; false when the module refuses REMB.
  bool SetChannelRembStatus(int channel_id, bool sender, bool receiver, ViEChannel* channel,
                            ViEEncoder* encoder);

  ChannelGroup(const ChannelGroup&) = delete;
  ChannelGroup& operator=(const ChannelGroup&) = delete;

 private:
  std::unique_ptr<VieRemb> remb_;
  std::unique_ptr<BitrateController> bitrate_controller_;
  std::unique_ptr<RemoteBitrateEstimator> remote_bitrate_estimator_;
  std::set<int> channels_;
};

}  // namespace tessaromedia
