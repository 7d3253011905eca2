/*
 * Searches a binary tree, grown while it is being walked, for the cheapest way to place
 * consecutive partitions in packets, and separately picks a fragment count for one large
 * partition. The aggregator copies the partition lengths into one vector, and the nodes read it
 * through pointers, one length further per level. The search returns a leaf, whose parent links
 * are followed back to the root to read off the grouping. CalcMinMax turns that grouping into size
 * bounds that another aggregator's SetPriorMinMax, or CalcNumberOfFragments, can take.
 */
#include "module/rtp_rtcp/source/Vp8PartitionAggregator.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "module/interface/RTPFragmentationHeader.h"

namespace tessaromedia {

// ---- PartitionTreeNode ----

PartitionTreeNode::PartitionTreeNode(PartitionTreeNode* parent, const int32_t* size_vector,
                                     size_t num_partitions, int32_t this_size)
    : parent_(parent),
      this_size_(this_size),
      size_vector_(size_vector),
      num_partitions_(num_partitions) {}

PartitionTreeNode::~PartitionTreeNode() = default;

std::unique_ptr<PartitionTreeNode> PartitionTreeNode::CreateRootNode(const int32_t* size_vector,
                                                                     size_t num_partitions) {
  // The root has already placed the first partition, so its remaining sizes start at the second.
  auto root = std::make_unique<PartitionTreeNode>(nullptr, &size_vector[1], num_partitions - 1,
                                                  size_vector[0]);
  root->set_packet_start(true);
  return root;
}

int32_t PartitionTreeNode::Cost(int32_t penalty) const {
  assert(penalty >= 0);
  int32_t cost = 0;
  if (num_partitions_ == 0) {
    // A leaf: every packet is closed, this one included.
    cost = std::max(max_parent_size_, this_size_) - std::min(min_parent_size_, this_size_);
  } else {
    // The open packet can still grow, so its size counts towards the maximum but not yet the
    // minimum, which keeps this a lower bound for the leaves below. Until a packet is closed or a
    // prior minimum is set, the minimum is INT32_MAX and the result is far below zero.
    cost = std::max(max_parent_size_, this_size_) - min_parent_size_;
  }
  return cost + NumPackets() * penalty;
}

bool PartitionTreeNode::CreateChildren(int32_t max_size) {
  assert(max_size > 0);
  bool children_created = false;
  if (num_partitions_ == 0) return false;
  if (this_size_ + size_vector_[0] <= max_size) {
    assert(!children_[kLeftChild]);
    children_[kLeftChild] = std::make_unique<PartitionTreeNode>(
        this, &size_vector_[1], num_partitions_ - 1, this_size_ + size_vector_[0]);
    // Joining closes no packet, so the bounds pass down unchanged.
    children_[kLeftChild]->set_max_parent_size(max_parent_size_);
    children_[kLeftChild]->set_min_parent_size(min_parent_size_);
    children_[kLeftChild]->set_packet_start(false);
    children_created = true;
  }
  // An empty open packet is never closed, as that would produce a packet with no data.
  if (this_size_ > 0) {
    assert(!children_[kRightChild]);
    children_[kRightChild] = std::make_unique<PartitionTreeNode>(this, &size_vector_[1],
                                                                 num_partitions_ - 1,
                                                                 size_vector_[0]);
    // Starting a new packet closes the current one, whose size now enters both bounds.
    children_[kRightChild]->set_max_parent_size(std::max(max_parent_size_, this_size_));
    children_[kRightChild]->set_min_parent_size(std::min(min_parent_size_, this_size_));
    children_[kRightChild]->set_packet_start(true);
    children_created = true;
  }
  return children_created;
}

int32_t PartitionTreeNode::NumPackets() const {
  if (parent_ == nullptr) return 1;
  return parent_->NumPackets() + (packet_start_ ? 1 : 0);
}

PartitionTreeNode* PartitionTreeNode::GetOptimalNode(int32_t max_size, int32_t penalty) {
  CreateChildren(max_size);
  PartitionTreeNode* left = children_[kLeftChild].get();
  PartitionTreeNode* right = children_[kRightChild].get();
  if (left == nullptr && right == nullptr) return this;  // a complete configuration
  if (right == nullptr) return left->GetOptimalNode(max_size, penalty);
  if (left == nullptr) return right->GetOptimalNode(max_size, penalty);
  // The branch with the lower bound goes first, since a cheap leaf found early lets the other be
  // skipped. A tie favours joining the open packet.
  if (left->Cost(penalty) <= right->Cost(penalty)) {
    return GetOptimalBranch(left, right, max_size, penalty);
  }
  return GetOptimalBranch(right, left, max_size, penalty);
}

PartitionTreeNode* PartitionTreeNode::GetOptimalBranch(PartitionTreeNode* first,
                                                       PartitionTreeNode* second,
                                                       int32_t max_size, int32_t penalty) {
  PartitionTreeNode* first_leaf = first->GetOptimalNode(max_size, penalty);
  // Costs never fall along a path: the other branch cannot beat a leaf cheaper than its root.
  if (first_leaf->Cost(penalty) < second->Cost(penalty)) return first_leaf;
  PartitionTreeNode* second_leaf = second->GetOptimalNode(max_size, penalty);
  return second_leaf->Cost(penalty) < first_leaf->Cost(penalty) ? second_leaf : first_leaf;
}

// ---- Vp8PartitionAggregator ----

Vp8PartitionAggregator::Vp8PartitionAggregator(const RTPFragmentationHeader& fragmentation,
                                               size_t first_partition_idx,
                                               size_t last_partition_idx)
    : num_partitions_(last_partition_idx - first_partition_idx + 1),
      size_vector_(num_partitions_) {
  assert(last_partition_idx >= first_partition_idx);
  assert(last_partition_idx < fragmentation.fragmentationVectorSize);
  for (size_t i = 0; i < num_partitions_; ++i) {
    size_vector_[i] =
        static_cast<int32_t>(fragmentation.fragmentationLength[i + first_partition_idx]);
    largest_partition_size_ = std::max(largest_partition_size_, size_vector_[i]);
  }
  // The nodes keep raw pointers into size_vector_, so it must not be resized while the tree is in
  // use.
  root_ = PartitionTreeNode::CreateRootNode(size_vector_.data(), num_partitions_);
}

Vp8PartitionAggregator::~Vp8PartitionAggregator() = default;

void Vp8PartitionAggregator::SetPriorMinMax(int32_t min_size, int32_t max_size) {
  assert(root_);
  assert(min_size >= 0);
  assert(max_size >= min_size);
  // Children copy these bounds when they are created, so they must be set before the search.
  root_->set_min_parent_size(min_size);
  root_->set_max_parent_size(max_size);
}

Vp8PartitionAggregator::ConfigVec Vp8PartitionAggregator::FindOptimalConfiguration(
    int32_t max_size, int32_t penalty) {
  assert(root_);
  // This guarantees a child while partitions remain: a non-empty packet can be closed, and an
  // empty one has room for the next partition. Otherwise the search could end early, with fewer
  // nodes on the path than partitions.
  assert(max_size >= largest_partition_size_);
  PartitionTreeNode* opt = root_->GetOptimalNode(max_size, penalty);
  ConfigVec config(num_partitions_);
  PartitionTreeNode* temp_node = opt;
  // The walk runs from the last partition to the first, so indexes count down. Sizes 200, 300, 400
  // with max_size 600 and penalty 10 give packets of 500 and 400, and config is filled as 1, 0, 0
  // from the back, reading {0, 0, 1}.
  int packet_index = opt->NumPackets() - 1;
  for (size_t i = num_partitions_; i > 0; --i) {
    assert(packet_index >= 0);
    assert(temp_node != nullptr);
    config[i - 1] = packet_index;
    if (temp_node->packet_start()) --packet_index;
    temp_node = temp_node->parent();
  }
  return config;
}

void Vp8PartitionAggregator::CalcMinMax(const ConfigVec& config, int* min_size,
                                        int* max_size) const {
  // A negative minimum becomes INT_MAX so that the first packet replaces it.
  if (*min_size < 0) *min_size = INT_MAX;
  if (*max_size < 0) *max_size = 0;
  size_t i = 0;
  while (i < config.size()) {
    int this_size = 0;
    const int packet = config[i];
    // Partitions of one packet are adjacent in config, so a change of index ends the packet.
    while (i < config.size() && config[i] == packet) {
      this_size += size_vector_[i];
      ++i;
    }
    *min_size = std::min(*min_size, this_size);
    *max_size = std::max(*max_size, this_size);
  }
}

int Vp8PartitionAggregator::CalcNumberOfFragments(int large_partition_size,
                                                  int max_payload_size, int penalty,
                                                  int min_size, int max_size) {
  assert(max_size <= max_payload_size);
  assert(min_size <= max_size);
  assert(max_payload_size > 0);
  const int min_number_of_fragments =
      (large_partition_size + max_payload_size - 1) / max_payload_size;
  if (min_size < 0 || max_size < 0) return min_number_of_fragments;  // nothing sized yet
  // The minimum is a divisor below, so zero is not allowed.
  assert(min_size > 0);
  const int max_number_of_fragments = (large_partition_size + min_size - 1) / min_size;
  int num_fragments = -1;
  int best_cost = INT_MAX;
  // Each count is charged its distance outside min_size..max_size plus the penalty per fragment.
  // For 3000 bytes, bounds 500 and 800 and penalty 100, three fragments of 1000 cost 200 + 300 =
  // 500, four of 750 cost 400 and five of 600 cost 500, so four wins. Equal costs keep the smaller
  // count.
  for (int n = min_number_of_fragments; n <= max_number_of_fragments; ++n) {
    const int fragment_size = (large_partition_size + n - 1) / n;
    int cost = 0;
    if (fragment_size < min_size) {
      cost = min_size - fragment_size;
    } else if (fragment_size > max_size) {
      cost = fragment_size - max_size;
    }
    cost += n * penalty;
    if (fragment_size <= max_payload_size && cost < best_cost) {
      num_fragments = n;
      best_cost = cost;
    }
  }
  assert(num_fragments > 0);
  return std::max(num_fragments, 1);
}

}  // namespace tessaromedia
