/*
 * Lays out the user agreement as one scrolling page. The bundled text is split into title and
 * body, the body is measured for the current screen width, and the measured height then sizes both
 * the label and the scroll content. All of this happens once, in `viewDidLoad`, so a later change
 * of screen width doesn't lay the page out again.
 */
#include "app/shell/XieYeViewController.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kBars = 64;
constexpr double kTitleHeight = 40;
constexpr double kTitleFontSize = 20;
constexpr double kBodyFontSize = 15;
constexpr double kLineSpacing = 5;
constexpr double kTextWidth = 355;
constexpr double kTextLeft = 10;
constexpr double kHeightLimit = 100000;

}  // namespace

std::pair<std::string, std::string> XieYeViewController::agreement() {
  auto path = platform::Bundle::mainBundle().pathForResource(kResource, "txt");
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::string title;
  // `getline` takes the first line and its line break, so the rest of the stream is the body,
  // starting at the second line.
  std::getline(in, title);
  std::ostringstream body;
  body << in.rdbuf();
  return {title, body.str()};
}

void XieYeViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("用户协议");
  backIcon();
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, false);
    // With an opaque bar the content starts below it, which is why the scroll view's height leaves
    // out `kBars`.
    navigation->navigationBar()->translucent = false;
  }
  const double w = UIScreen::mainScreen()->bounds().size.width;
  const auto [titleText, bodyText] = agreement();

  scrollView =
      std::make_shared<UIScrollView>(CGRectMake(0, 0, w, view()->bounds().size.height - kBars));
  view()->addSubview(scrollView);

  auto title = std::make_shared<UILabel>(CGRectMake(0, 0, w, kTitleHeight));
  title->font = UIFont::systemFontOfSize(kTitleFontSize);
  title->textAlignment = NSTextAlignmentCenter;
  title->setText(titleText);
  scrollView->addSubview(title);

  NSTextAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(kBodyFontSize);
  NSParagraphStyle paragraph;
  paragraph.lineSpacing = kLineSpacing;
  attributes.paragraphStyle = paragraph;
  // Sizes are given for a 375-point screen and scaled: at 414 the text is 391.92 wide with a left
  // margin of 11.04, which leaves 11.04 on the right.
  const double textWidth = kTextWidth / kDesignWidth * w;
  // Measuring must use the same width, font and line spacing as the label below, or the text would
  // be cut off or leave a gap.
  const double height = NSStringDrawing::boundingRectWithSize(
                            bodyText, CGSizeMake(textWidth, kHeightLimit),
                            NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, attributes)
                            .size.height;
  bodyLabel = std::make_shared<UILabel>(
      CGRectMake(kTextLeft / kDesignWidth * w, kTitleHeight, textWidth, height));
  bodyLabel->font = UIFont::systemFontOfSize(kBodyFontSize);
  // Zero lifts the line limit, so the text can fill the measured height.
  bodyLabel->numberOfLines = 0;
  bodyLabel->setAttributedText(NSAttributedString(bodyText, attributes));
  scrollView->addSubview(bodyLabel);
  scrollView->contentSize = CGSizeMake(w, height + kTitleHeight);
}
