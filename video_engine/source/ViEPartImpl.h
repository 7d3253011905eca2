#pragma once

#include "video_engine/source/ViERefCount.h"

namespace tessaromedia {

class ViESharedData;

// The common shape of the engine's sub-interface implementations: the interface first, its
// reference count second, and the engine's shared data borrowed from the base part.
template <class Interface>
class ViEPartImpl : public Interface, public ViERefCount {
 public:
  ViEPartImpl(ViESharedData* shared_data, const ReleaseTexts& texts, bool release_sets_error)
      : shared_data_(shared_data), texts_(texts), release_sets_error_(release_sets_error) {}

  int Release() override { return ReleaseReference(*shared_data_, texts_, release_sets_error_); }

 protected:
  ViESharedData* const shared_data_;

 private:
  const ReleaseTexts texts_;
  const bool release_sets_error_;
};

}  // namespace tessaromedia
