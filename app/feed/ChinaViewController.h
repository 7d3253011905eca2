#pragma once

#include "app/feed/PhotoGridViewController.h"

// The home tab's grid of the photos of users in China ("userPic/queryPageCN.do"): it shows the
// loading overlay during its first load and drops a photo deleted in its details. Main thread
// only.
class ChinaViewController : public PhotoGridViewController {
 public:
  static constexpr const char* kPath = "userPic/queryPageCN.do";
  ChinaViewController()
      : PhotoGridViewController({kPath, /*loadingAnimation=*/true, /*pageAfterAnyReply=*/true,
                                 /*pullDownEndsFooter=*/false, /*removesDeletedPhotos=*/true}) {}
};
