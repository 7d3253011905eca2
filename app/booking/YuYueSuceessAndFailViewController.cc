#include "app/booking/YuYueSuceessAndFailViewController.h"

#include "app/booking/YuYueDingDan.h"

YuYueSuceessAndFailViewController::~YuYueSuceessAndFailViewController() = default;

void YuYueSuceessAndFailViewController::viewDidLoad() { BaseViewController::viewDidLoad(); }
void YuYueSuceessAndFailViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
}
void YuYueSuceessAndFailViewController::viewDidDisappear(bool animated) {
  BaseViewController::viewDidDisappear(animated);
  if (yuYueSuccess) yuYueSuccess(nlohmann::json::object());
}
void YuYueSuceessAndFailViewController::rightBarClick() {}
void YuYueSuceessAndFailViewController::buttonClick(UIButton&) {}
void YuYueSuceessAndFailViewController::tagButtonClick(UIButton&) {}
void YuYueSuceessAndFailViewController::backClicButton0() {}
void YuYueSuceessAndFailViewController::queryAll() {}
int64_t YuYueSuceessAndFailViewController::numberOfSectionsInTableView(UITableView&) { return 0; }
int64_t YuYueSuceessAndFailViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return 0;
}
std::shared_ptr<UITableViewCell> YuYueSuceessAndFailViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath&) {
  return nullptr;
}
CGFloat YuYueSuceessAndFailViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                            int64_t) {
  return 0;
}
CGFloat YuYueSuceessAndFailViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                           const NSIndexPath&) {
  return 0;
}
std::shared_ptr<UIView> YuYueSuceessAndFailViewController::tableViewViewForHeaderInSection(
    UITableView&, int64_t) {
  return nullptr;
}
std::vector<CGRect> YuYueSuceessAndFailViewController::tagFrames(const std::vector<std::string>&) {
  return {};
}
