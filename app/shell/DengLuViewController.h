#pragma once

#include <memory>

#include "app/shell/BaseViewController.h"

class UIButton;
class UIImageView;
struct PostDataReply;
class UserInformation;

// The login entry: "登录" (phone login), "注册" (phone registration) and a strip of three social
// sign-ins (tags 100 Sina Weibo, 101 WeChat, 102 QQ; any other tag counts as QQ). A social sign-in
// runs through the social client, then asks "user/otherSave.do" who the account is: an existing
// user is stored as the signed-in user and the home tab shows; a new one goes on to the profile
// completion. It also gives the storing rule the sign-in screens share. Hides the navigation and
// tab bars while it shows. Main thread only; create with std::make_shared.
class DengLuViewController : public BaseViewController {
 public:
  static constexpr int64_t kSinaTag = 100;
  static constexpr int64_t kWeChatTag = 101;
  static constexpr int64_t kQQTag = 102;
  static constexpr const char* kSocialSignInPath = "user/otherSave.do";
  static constexpr const char* kFailedSignIn = "登录失败，请稍后重试";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void allView();
  void baAction();
  void dengLuAction();
  void zhuCeAction();
  void sanFangDengLuClickAction(UIButton& sender);

  // Stores `user` as the signed-in user: its keys by the storing rule, "SignIn" 1, synchronised.
  static void cunChuWithModel(const UserInformation& user);
  // The storing rule without "SignIn" and without synchronising: "userId" and "sex" always (an
  // absent value removes the key), "mobile", "nickName", "headPic", "passWord", "qqKey",
  // "weChatKey" and "sina" (from twitterKey) only when not blank.
  static void storeUserKeys(const UserInformation& user);
  // The user of a successful sign-in or registration reply; null, a failed sign-in, when its
  // "rows" are not a user that can be stored (isStorableUser).
  static std::shared_ptr<UserInformation> signedInUser(const PostDataReply& reply);
  // Whether the sign-in may store `user`: its "userId" a whole number from 1 to the largest
  // signed 64-bit value, its "sex" absent, text or a whole number, and each other stored value
  // absent or text.
  static bool isStorableUser(const UserInformation& user);
  void postAppHao();

  bool pushWithoutTabBar = false;

 private:
  void otherSave(const std::string& otherKey, int64_t keyType);
  void otherSaveAnswer(const PostDataReply& reply);
  void signInFailed();

  std::shared_ptr<UIImageView> _imageView1;
  std::shared_ptr<UIImageView> _imageView2;
  std::shared_ptr<UIButton> _dengLuButton;
  std::shared_ptr<UIButton> _zhuCeButton;
  std::shared_ptr<UIImageView> strip_;
};
