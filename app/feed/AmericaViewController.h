#pragma once

#include "app/feed/PhotoGridViewController.h"

// The home tab's grid of the hosts' photos ("userPic/queryPage.do"). Main thread only.
class AmericaViewController : public PhotoGridViewController {
 public:
  static constexpr const char* kPath = "userPic/queryPage.do";
  AmericaViewController()
      : PhotoGridViewController({kPath, /*loadingAnimation=*/false, /*pageAfterAnyReply=*/false,
                                 /*pullDownEndsFooter=*/true, /*removesDeletedPhotos=*/false}) {}
};
