#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaromedia {

struct RTPFragmentationHeader;

// One decision of the partition search: the partitions before this node are placed, and this
// node's partition either joins the open packet (a left child) or starts a new one (a right
// child). A node owns its children.
class PartitionTreeNode {
 public:
  enum { kLeftChild = 0, kRightChild = 1 };

  PartitionTreeNode(PartitionTreeNode* parent, const int32_t* size_vector, size_t num_partitions,
                    int32_t this_size);
  ~PartitionTreeNode();

  static std::unique_ptr<PartitionTreeNode> CreateRootNode(const int32_t* size_vector,
                                                           size_t num_partitions);
  // Makes the children that keep packets within `max_size`; false when none can be made.
  bool CreateChildren(int32_t max_size);
  int32_t NumPackets() const;
  // The spread between the largest and smallest packet so far, plus `penalty` a packet.
  int32_t Cost(int32_t penalty) const;
  // The cheapest complete configuration below this node, depth first with pruning.
  PartitionTreeNode* GetOptimalNode(int32_t max_size, int32_t penalty);

  PartitionTreeNode* parent() const { return parent_; }
  PartitionTreeNode* left_child() const { return children_[kLeftChild].get(); }
  PartitionTreeNode* right_child() const { return children_[kRightChild].get(); }
  int32_t this_size() const { return this_size_; }
  bool packet_start() const { return packet_start_; }
  void set_packet_start(bool value) { packet_start_ = value; }
  int32_t max_parent_size() const { return max_parent_size_; }
  void set_max_parent_size(int32_t size) { max_parent_size_ = size; }
  int32_t min_parent_size() const { return min_parent_size_; }
  void set_min_parent_size(int32_t size) { min_parent_size_ = size; }

  PartitionTreeNode(const PartitionTreeNode&) = delete;
  PartitionTreeNode& operator=(const PartitionTreeNode&) = delete;

 private:
  void set_parent(PartitionTreeNode* parent) { parent_ = parent; }
  PartitionTreeNode* GetOptimalBranch(PartitionTreeNode* first, PartitionTreeNode* second,
                                      int32_t max_size, int32_t penalty);

  PartitionTreeNode* parent_;
  std::unique_ptr<PartitionTreeNode> children_[2];
  int32_t this_size_;
  const int32_t* size_vector_;
  size_t num_partitions_;
  int32_t max_parent_size_ = 0;
  int32_t min_parent_size_ = INT32_MAX;
  bool packet_start_ = false;
};

// Groups a run of consecutive VP8 partitions into RTP packets: none above the maximum size, as
// few packets as possible and as even in size as possible (branch and bound over a two-way tree);
// and chooses how many fragments a partition larger than a packet is cut into. The running
// minimum and maximum packet size over the frame steer later groups towards the sizes already
// chosen. Made, used and freed for one run on the packetising thread.
class Vp8PartitionAggregator {
 public:
  using ConfigVec = std::vector<int>;

  // Partitions first..last of `fragmentation` (first >= 0, last >= first, last below the
  // fragment count).
  Vp8PartitionAggregator(const RTPFragmentationHeader& fragmentation, size_t first_partition_idx,
                         size_t last_partition_idx);
  ~Vp8PartitionAggregator();

  // The packet sizes already chosen in this frame (0 <= min_size <= max_size).
  void SetPriorMinMax(int32_t min_size, int32_t max_size);
  // One packet index (0, 1, ...) per partition of the run; max_size must hold the largest one.
  ConfigVec FindOptimalConfiguration(int32_t max_size, int32_t penalty);
  // Updates min_size and max_size with the packets of `config` (negative: none yet).
  void CalcMinMax(const ConfigVec& config, int* min_size, int* max_size) const;
  // Into how many fragments to cut a partition of `large_partition_size` (at least 1).
  static int CalcNumberOfFragments(int large_partition_size, int max_payload_size, int penalty,
                                   int min_size, int max_size);

  Vp8PartitionAggregator(const Vp8PartitionAggregator&) = delete;
  Vp8PartitionAggregator& operator=(const Vp8PartitionAggregator&) = delete;

 private:
  std::unique_ptr<PartitionTreeNode> root_;
  size_t num_partitions_;
  std::vector<int32_t> size_vector_;
  int32_t largest_partition_size_ = 0;
};

}  // namespace tessaromedia
