#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;
class UITextField;
class UIView;

// The form that creates a group (or, with `isDiscuss`, a discussion group): name, notice,
// province, city, one of thirteen types and, for a group, public or verified. Once the engine
// created it the group is stored with its notices on and the invitation screen opens for it.
// Main thread only.
class CreateGroupViewController : public UIViewController {
 public:
  static constexpr const char* kNoTypeText = "类型";
  static constexpr int64_t kTypeCount = 13;
  static constexpr const char* kTypeNames[kTypeCount] = {"同学", "朋友", "同事", "亲友", "闺蜜",
                                                         "粉丝", "基友", "驴友", "出国", "家政",
                                                         "小区", "比赛", "其他"};
  static constexpr size_t kPlaceLength = 50;

  bool isDiscuss = false;
  std::string isDiscussOrGroupName;

  void viewDidLoad() override;

  void returnClicked();
  void selectType(UIButton& sender);
  void menuListBtnClicked(UIButton& button);
  void ClearView();
  void chageModeBtn(UIButton& sender);
  void refreshModeCheckImage();
  void createGroupBtn();
  void keyboardHide();
  void showToast(const std::string& text);

  std::shared_ptr<UITextField> _groupName;
  std::shared_ptr<UITextField> _groupNotice;
  std::shared_ptr<UITextField> _groupProvince;
  std::shared_ptr<UITextField> _groupCity;
  std::shared_ptr<UIImageView> _publicGroup;  // none for a discussion group
  std::shared_ptr<UIImageView> _authGroup;
  int64_t _groupMode = 1;
  int64_t _type = 0;
  std::shared_ptr<UIView> menuView;
  std::shared_ptr<UIScrollView> myScrollView;
  std::shared_ptr<UILabel> label5;
  std::shared_ptr<UIButton> typeButton;
  std::shared_ptr<UIButton> createButton;
  // The mode buttons by tag (1 public, 2 verified); none for a discussion group.
  std::shared_ptr<UIButton> modeButton(int64_t tag) const;

 private:
  void prepareUI();
  void addModeChoice(CGFloat x, CGFloat y, const char* title, int64_t tag,
                     std::shared_ptr<UIImageView>& checkMark);
  std::shared_ptr<UIButton> modeButtons_[2];
};
