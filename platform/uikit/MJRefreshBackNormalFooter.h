#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/uikit/MJRefreshBackFooter.h"

class UIActivityIndicatorView;
class UILabel;

// The ready-made pull-up footer with texts: a centred state label showing the text of the
// current state and a grey spinner left of it while refreshing. The two are made when the footer
// may first show (see MJRefreshComponent::makeSubviews) or when asked for. Main thread only.
class MJRefreshBackNormalFooter : public MJRefreshBackFooter {
 public:
  static constexpr const char* kIdleText = "上拉加载更多";
  static constexpr const char* kPullingText = "松开加载更多";
  static constexpr const char* kRefreshingText = "正在加载...";
  static constexpr const char* kNoMoreDataText = "没有更多了";

  // The text shown in `state`; a state without one shows none. The four texts above until set.
  void setTitle(std::string title, MJRefreshState state);
  std::string titleForState(MJRefreshState state) const { return title(state); }

  std::shared_ptr<UILabel> stateLabel() {
    makeSubviewsIfNeeded();
    return stateLabel_;
  }
  std::shared_ptr<UIActivityIndicatorView> loadingView() {
    makeSubviewsIfNeeded();
    return loadingView_;
  }

  // MJRefreshComponent
  void setState(MJRefreshState state) override;

 protected:
  // MJRefreshComponent
  void makeSubviews() override;
  void placeSubviews() override;

 private:
  const std::string& title(MJRefreshState state) const;
  // The label fills `size`; the spinner sits left of its text.
  void place(CGSize size);

  std::map<MJRefreshState, std::string> setTitles_;  // only the texts set on this footer
  std::shared_ptr<UILabel> stateLabel_;
  std::shared_ptr<UIActivityIndicatorView> loadingView_;
};
