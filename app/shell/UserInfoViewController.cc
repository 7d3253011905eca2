#include "app/shell/UserInfoViewController.h"

#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

using platform::Text;

constexpr const char* kLogSubject = "UserInfoViewController";
constexpr const char* kPlaceholder = "morentouxiang";
constexpr const char* kBlue = "00BBFE";
constexpr const char* kLineColor = "F2F2F2";

nlohmann::json field(const nlohmann::json& record, const char* key) {
  return record.is_object() ? record.value(key, nlohmann::json()) : nlohmann::json();
}

// The text without its last character when that is a blank (one blank only).
std::string dropTrailingBlank(std::string text) {
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::pair<std::string, std::string> UserInfoViewController::splitName(
    const nlohmann::json& nickName) {
  const std::string name = platform::JSON::stringValue(nickName).value_or("");
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t blank = name.find(' ', start);
    pieces.push_back(
        name.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return {pieces.empty() ? "" : pieces[0], pieces.size() >= 2 ? pieces[1] : ""};
}

std::string UserInfoViewController::sexText(int64_t sex) {
  return sex == 0 ? "女" : sex == 1 ? "男" : "保密";
}

void UserInfoViewController::storeRecord(const nlohmann::json& rows) {
  for (std::string_view key : {AppUserDefaults::kHeadPic, AppUserDefaults::kNickName}) {
    const nlohmann::json value = field(rows, std::string(key).c_str());
    if (!Helper::isBlankString(value)) AppUserDefaults::setObject(value, key);
  }
  // A record without the id leaves the stored one: removing it would sign the user out.
  const nlohmann::json userId = field(rows, "userId");
  if (!userId.is_null()) AppUserDefaults::setObject(userId, AppUserDefaults::kUserId);
  AppUserDefaults::synchronize();
}

void UserInfoViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  view()->backgroundColor = UIColor::whiteColor();
  backIcon();
  titleLabel->setText("个人资料");
  auto empty = std::make_shared<UILabel>(CGRectMake(0, 0, 1, 1));
  empty->textColor = UIColor::whiteColor();
  view()->addSubview(empty);
  std::weak_ptr<UserInfoViewController> weak = sharedAs<UserInfoViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kRecordPath, {{"userId", inquireUserId()}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self || !reply.success) return;
        storeRecord(reply.rows);
        self->showRecord(reply.rows);
      },
      [](const platform::HTTPError&) {
        platform::Log::info(kLogSubject, "the profile record was not loaded");
      });
}

void UserInfoViewController::showRecord(const nlohmann::json& record) {
  _infoDict = record;
  createRightButton();
  createUserInfoScrollView();
}

void UserInfoViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
  if (_headImageView) loadHead();
}

void UserInfoViewController::loadHead() {
  platform::setImageWithURL(
      _headImageView, Helper::imageUrl(AppUserDefaults::objectForKey(AppUserDefaults::kHeadPic)),
      UIImage::imageNamed(kPlaceholder));
}

void UserInfoViewController::createRightButton() {
  auto save = UIButton::buttonWithType(UIButtonTypeCustom);
  save->setFrame(CGRectMake(0, 0, 30, 30));
  save->setTitle(std::string("保存"), UIControlStateNormal);
  save->titleLabel()->font = UIFont::systemFontOfSize(14);
  save->setTitleColor(Helper::colorWithHexString(kBlue, 1), UIControlStateNormal);
  save->titleLabel()->textAlignment = NSTextAlignmentRight;
  save->addTarget(weakAction(&UserInfoViewController::rightButtonClick),
                  UIControlEventTouchUpInside);
  navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(save));
}

void UserInfoViewController::createUserInfoScrollView() {
  const CGRect bounds = view()->bounds();
  _scrollView =
      std::make_shared<UIScrollView>(CGRectMake(0, 64, bounds.size.width, bounds.size.height - 64));
  _scrollView->backgroundColor = UIColor::whiteColor();
  auto content = std::make_shared<UIView>(CGRectMake(0, 0, bounds.size.width, 467 * s()));
  content->backgroundColor = UIColor::whiteColor();
  _scrollView->addSubview(content);
  _scrollView->contentSize = CGSizeMake(bounds.size.width, 467 * s());
  view()->addSubview(_scrollView);
  createHead(*content);
  createnameAndSignature(*content);
}

void UserInfoViewController::createHead(UIView& content) {
  const double k = s();
  const double width = content.bounds().size.width;
  auto caption =
      std::make_shared<UILabel>(CGRectMake((width - 56 * k) / 2, 24 * k, 56 * k, 14 * k));
  caption->setText("我的头像");
  caption->textColor = Helper::colorWithHexString("666666", 1);
  caption->font = UIFont::systemFontOfSize(14 * k);
  content.addSubview(caption);
  const CGRect head = CGRectMake((width - 90 * k) / 2, 56 * k, 90 * k, 90 * k);
  _headImageView = std::make_shared<UIImageView>(head);
  _headImageView->layer().cornerRadius = 45 * k;
  _headImageView->setClipsToBounds(true);
  content.addSubview(_headImageView);
  platform::setImageWithURL(_headImageView, Helper::imageUrl(field(_infoDict, "headPic")),
                            UIImage::imageNamed(kPlaceholder));
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(head);
  button->addTarget(weakAction(&UserInfoViewController::headButtonClick),
                    UIControlEventTouchUpInside);
  content.addSubview(button);
  auto badge = std::make_shared<UIImageView>(
      CGRectMake(head.origin.x - 10 * k, CGRectGetMaxY(head) - 44 * k, 44 * k, 44 * k));
  badge->image = UIImage::imageNamed("上传照片");
  content.addSubview(badge);
  auto band = std::make_shared<UIView>(CGRectMake(0, 178 * k, width, 16 * k));
  band->backgroundColor = Helper::colorWithHexString(kLineColor, 1);
  content.addSubview(band);
}

void UserInfoViewController::createnameAndSignature(UIView& content) {
  const double k = s();
  const double width = content.bounds().size.width;
  const char* captions[] = {"姓", "名", "性别", "个性签名"};
  const double tops[] = {218, 282, 346, 410};
  for (size_t i = 0; i < 4; ++i) {
    auto label = std::make_shared<UILabel>(CGRectMake(24 * k, tops[i] * k, 64 * k, 16 * k));
    label->setText(captions[i]);
    label->textColor = Helper::colorWithHexString("333333", 1);
    label->font = UIFont::systemFontOfSize(16 * k);
    content.addSubview(label);
  }
  for (double y : {257.0, 321.0, 385.0}) {
    auto line = std::make_shared<UIView>(CGRectMake(24 * k, y * k, width - 24 * k, 1));
    line->backgroundColor = Helper::colorWithHexString(kLineColor, 1);
    content.addSubview(line);
  }
  std::weak_ptr<UITextFieldDelegate> delegate = sharedAs<UserInfoViewController>();
  const auto makeField = [&](double y, const char* placeholder) {
    auto tf = std::make_shared<UITextField>(CGRectMake(120 * k, y * k, width - 144 * k, 32 * k));
    tf->textColor = Helper::colorWithHexString(kBlue, 1);
    tf->font = UIFont::systemFontOfSize(14 * k);
    tf->returnKeyType = UIReturnKeyDone;
    tf->placeholder = placeholder;
    tf->setDelegate(delegate);
    content.addSubview(tf);
    return tf;
  };
  const auto [given, surname] = splitName(field(_infoDict, "nickName"));
  _surnameTF = makeField(210, "请输入姓");
  _surnameTF->setText(surname);
  _nameTF = makeField(274, "请输入名");
  _nameTF->setText(given);

  _chooseSex = UIButton::buttonWithType(UIButtonTypeCustom);
  _chooseSex->setFrame(CGRectMake(120 * k, 338 * k, width - 144 * k, 32 * k));
  _chooseSex->addTarget(weakAction(&UserInfoViewController::chooseSexButtonClick),
                        UIControlEventTouchUpInside);
  _sexLabel = std::make_shared<UILabel>(CGRectMake(0, 0, 30 * k, 32 * k));
  _sexLabel->textColor = Helper::colorWithHexString(kBlue, 1);
  _sexLabel->font = UIFont::systemFontOfSize(14 * k);
  _sex = platform::JSON::integerValue(field(_infoDict, "sex"));
  _sexLabel->setText(sexText(_sex));
  _chooseSex->addSubview(_sexLabel);
  content.addSubview(_chooseSex);

  _SignatureTV =
      std::make_shared<UITextView>(CGRectMake(120 * k, 388 * k, width - 144 * k, 60 * k));
  _SignatureTV->textColor = Helper::colorWithHexString("666666", 1);
  _SignatureTV->setFont(UIFont::systemFontOfSize(14 * k));
  _SignatureTV->setDelegate(sharedAs<UserInfoViewController>());
  content.addSubview(_SignatureTV);
  const nlohmann::json introduction = field(_infoDict, "introduction");
  if (Helper::isBlankString(introduction)) {
    createLabel();
  } else {
    _SignatureTV->setText(platform::JSON::stringValue(introduction).value_or(""));
    sizeSignature(/*centred=*/true);
  }
}

void UserInfoViewController::sizeSignature(bool centred) {
  const double k = s();
  const double width = view()->bounds().size.width - 144 * k;
  double h = Helper::textHeightFromTextString(_SignatureTV->text(), width, 14 * k);
  if (h < 18) h = 14;
  const double y = centred || 44 - h > 0 ? 386 * k + (44 - h) / 2 : 388 * k;
  _SignatureTV->setFrame(CGRectMake(120 * k, y, width, h + 20));
}

void UserInfoViewController::createLabel() {
  if (_signatureLabel) _signatureLabel->removeFromSuperview();
  const double k = s();
  _signatureLabel = std::make_shared<UILabel>(
      CGRectMake(0, (_SignatureTV->bounds().size.height - 14 * k) / 2, 56 * k, 14 * k));
  _signatureLabel->setText("个性签名");
  _signatureLabel->textColor = Helper::colorWithHexString("D7D7D7", 1);
  _signatureLabel->font = UIFont::systemFontOfSize(14 * k);
  _SignatureTV->addSubview(_signatureLabel);
}

void UserInfoViewController::alert(const std::string& message, std::function<void()> done) {
  std::weak_ptr<UserInfoViewController> weak = sharedAs<UserInfoViewController>();
  Helper::alertViewWithTitle(
      "提示", message,
      [weak](std::shared_ptr<UIAlertController> controller) {
        if (auto self = weak.lock()) self->presentViewController(controller, /*animated=*/true);
      },
      std::move(done));
}

void UserInfoViewController::headButtonClick() {
  auto screens = AppScreens::shared();
  auto chooser =
      screens ? screens->makeAccountScreen(AppScreens::AccountScreen::kHeadPicture) : nullptr;
  auto navigation = navigationController();
  if (!chooser || !navigation) {
    platform::Log::info(kLogSubject, "the head-picture chooser is not there yet");
    return;
  }
  navigation->pushViewController(chooser, true);
}

void UserInfoViewController::chooseSexButtonClick() {
  auto sheet =
      UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
  std::weak_ptr<UserInfoViewController> weak = sharedAs<UserInfoViewController>();
  for (int64_t sex : {0, 1, 2}) {
    sheet->addAction(UIAlertAction::actionWithTitle(sexText(sex), UIAlertActionStyleDefault,
                                                    [weak, sex](UIAlertAction&) {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      self->_sex = sex;
                                                      self->_sexLabel->setText(sexText(sex));
                                                    }));
  }
  sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel));
  presentViewController(sheet, /*animated=*/true);
}

void UserInfoViewController::textFieldDidEndEditing(UITextField& textField) {
  const std::string text = textField.text();
  if (Helper::isBlankString(text)) return;
  if (Helper::testChineseIsTrue(text)) {
    alert(kChinese);
    textField.setText("");
    return;
  }
  textField.setText(Text::capitalizedString(text));
}

bool UserInfoViewController::textFieldShouldReturn(UITextField& textField) {
  textField.resignFirstResponder();
  return true;
}

void UserInfoViewController::textViewDidBeginEditing(UITextView& textView) {
  if (!Helper::isBlankString(textView.text())) return;
  if (_signatureLabel) {
    _signatureLabel->removeFromSuperview();
    _signatureLabel.reset();
  }
  textView.setFrame(CGRectMake(120 * s(), 417 * s(), view()->bounds().size.width - 144 * s(), 36));
}

void UserInfoViewController::textViewDidEndEditing(UITextView& textView) {
  if (Helper::isBlankString(textView.text())) {
    createLabel();
    return;
  }
  if (Helper::testChineseIsTrue(textView.text())) {
    alert(kChinese);
    textView.setText("");
    createLabel();
  }
}

bool UserInfoViewController::textViewShouldChangeTextInRange(UITextView& textView, NSRange,
                                                             const std::string& text) {
  if (!Helper::isBlankString(textView.text())) sizeSignature(/*centred=*/false);
  if (text != "\n") return true;
  textView.resignFirstResponder();
  return false;
}

void UserInfoViewController::rightButtonClick() {
  view()->endEditing(true);
  if (Helper::isBlankString(_surnameTF->text())) return alert("姓不能为空");
  if (Helper::isBlankString(_nameTF->text())) return alert("名不能为空");
  const std::string surname = dropTrailingBlank(_surnameTF->text());
  const std::string given = dropTrailingBlank(_nameTF->text());
  if (Text::utf16Length(given) > kMaxName || Text::utf16Length(surname) > kMaxName) {
    return alert("最长8个字符");
  }
  const std::string signature = _SignatureTV->text();
  const bool hasSignature = !Helper::isBlankString(signature);
  if (hasSignature && Text::utf16Length(signature) > kMaxSignature) return alert("最长60个字符");
  const nlohmann::json userId = inquireUserId();
  if (hasSignature) {
    PostDataRequest::sharedInstance().postDataRequest(
        kIntroductionPath, {{"userId", userId}, {"introduction", signature}},
        [](const std::string&) {}, [](const platform::HTTPError&) {});
  }
  nlohmann::json parameter = {
      {"userId", userId}, {"nickName", given + " " + surname}, {"sex", _sex}};
  if (hasSignature) parameter["introduction"] = signature;
  std::weak_ptr<UserInfoViewController> weak = sharedAs<UserInfoViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kUpdatePath, parameter,
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply.success) return self->alert("修改失败");
        storeRecord(reply.rows);
        self->alert("修改成功", [weak] {
          auto screen = weak.lock();
          auto navigation = screen ? screen->navigationController() : nullptr;
          if (navigation) navigation->popViewControllerAnimated(true);
        });
      },
      [](const platform::HTTPError&) {
        platform::Log::info(kLogSubject, "the profile was not saved");
      });
}
