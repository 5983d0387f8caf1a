// Property sheets and wizards: which page virtuals the buttons call, in which order, and what
// their results do.
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"

namespace platform {
namespace {

using uitest::Later;

class LoggedPage : public PropertyPage {
 public:
  LoggedPage(UINT id, std::vector<std::string>* log) : PropertyPage(id), m_log(log) {}

  BOOL OnInitDialog() override { return Note("init"), TRUE; }
  BOOL OnSetActive() override { return Note("setactive"), setActive; }
  BOOL OnKillActive() override { return Note("killactive"), killActive; }
  BOOL OnApply() override { return Note("apply"), apply; }
  void OnReset() override { Note("reset"); }
  BOOL OnQueryCancel() override { return Note("querycancel"), queryCancel; }
  LRESULT OnWizardNext() override { return Note("next"), next; }
  LRESULT OnWizardBack() override { return Note("back"), back; }
  BOOL OnWizardFinish() override { return Note("finish"), finish; }

  BOOL setActive = TRUE, killActive = TRUE, apply = TRUE, queryCancel = TRUE, finish = TRUE;
  LRESULT next = 0, back = 0;

 private:
  void Note(const char* what) { m_log->push_back(std::to_string(TemplateId()) + ":" + what); }
  std::vector<std::string>* m_log;
};

struct Pages {
  std::vector<std::string> log;
  LoggedPage one{201, &log}, two{202, &log}, three{203, &log};
  std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

TEST(PropertySheet, ApplyOkAndTabsFollowThePagesResults) {
  uitest::Qt();
  Pages p;
  PropertySheet sheet("Configure");
  sheet.AddPage(&p.one);
  sheet.AddPage(&p.two);
  sheet.AddPage(&p.three);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(p.Take(), (Log{"201:init", "201:setactive"}));  // pages are made when first shown
  auto* tabs = qobject_cast<QTabWidget*>(sheet.GetTabControl());
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(1), "Two");  // captions from the templates before the pages exist
  QWidget* apply = sheet.GetDlgItem(ID_APPLY_NOW);
  ASSERT_NE(apply, nullptr);
  EXPECT_FALSE(apply->isEnabled());
  p.one.SetModified();
  EXPECT_TRUE(apply->isEnabled());
  qobject_cast<QPushButton*>(apply)->click();
  EXPECT_EQ(p.Take(), (Log{"201:killactive", "201:apply"}));  // only pages that exist apply
  EXPECT_FALSE(apply->isEnabled());

  // A page that will not be left keeps its tab.
  p.one.killActive = FALSE;
  tabs->setCurrentIndex(1);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  p.one.killActive = TRUE;
  tabs->setCurrentIndex(1);
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  p.Take();

  // OK: a page that refuses its values becomes active and the sheet stays.
  p.two.apply = FALSE;
  ASSERT_TRUE(sheet.SetActivePage(0));
  p.Take();
  sheet.PressButton(IDOK);
  EXPECT_EQ(p.Take(), (Log{"201:killactive", "201:apply", "202:apply", "202:setactive"}));
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_EQ(sheet.Result(), -1);
  p.two.apply = TRUE;
  qobject_cast<QPushButton*>(sheet.GetDlgItem(IDOK))->click();
  EXPECT_EQ(p.Take(), (Log{"202:killactive", "201:apply", "202:apply"}));
  EXPECT_EQ(sheet.Result(), IDOK);
  EXPECT_EQ(sheet.GetSafeHwnd(), 0u);
  EXPECT_EQ(p.one.GetSafeHwnd(), 0u);  // the pages' windows end with the sheet
}

// A sheet whose pages are its own members ends them before its own part ends.
TEST(PropertySheet, APageThatEndsFirstLeavesItsSheet) {
  PropertySheet sheet("Pages");
  std::vector<std::string> log;
  {
    LoggedPage page{201, &log};
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.GetPageCount(), 1);
  }
  EXPECT_EQ(sheet.GetPageCount(), 0);
  EXPECT_EQ(sheet.GetPage(0), nullptr);
}

TEST(PropertySheet, CancelAsksTheActivePageThenResetsEveryShownPage) {
  uitest::Qt();
  Pages p;
  PropertySheet sheet("Configure", nullptr, 1);
  sheet.AddPage(&p.one);
  sheet.AddPage(&p.two);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  p.Take();
  p.two.queryCancel = FALSE;
  sheet.PressButton(IDCANCEL);
  EXPECT_EQ(p.Take(), (Log{"202:querycancel"}));
  EXPECT_NE(sheet.GetSafeHwnd(), 0u);
  p.two.queryCancel = TRUE;
  sheet.Widget()->close();  // the close button is Cancel
  EXPECT_EQ(p.Take(), (Log{"202:querycancel", "202:reset"}));
  EXPECT_EQ(sheet.Result(), IDCANCEL);
}

TEST(Wizard, NextBackAndFinishFollowThePagesResults) {
  uitest::Qt();
  Pages p;
  PropertySheet wizard("Media source");
  wizard.SetWizardMode();
  wizard.AddPage(&p.one);
  wizard.AddPage(&p.two);
  wizard.AddPage(&p.three);
  ASSERT_TRUE(wizard.Create());
  p.Take();
  EXPECT_NE(wizard.GetDlgItem(ID_WIZNEXT), nullptr);
  EXPECT_EQ(wizard.GetDlgItem(ID_APPLY_NOW), nullptr);

  p.one.next = 203;  // a page names the template to go to
  wizard.PressButton(ID_WIZNEXT);
  EXPECT_EQ(p.Take(), (Log{"201:next", "201:killactive", "203:init", "203:setactive"}));
  EXPECT_EQ(wizard.GetActivePage(), &p.three);

  wizard.PressButton(ID_WIZBACK);  // 0: the previous page in order
  EXPECT_EQ(p.Take(), (Log{"203:back", "203:killactive", "202:init", "202:setactive"}));
  EXPECT_EQ(wizard.GetActiveIndex(), 1);

  p.two.next = -1;  // stay
  wizard.PressButton(ID_WIZNEXT);
  EXPECT_EQ(p.Take(), (Log{"202:next"}));
  p.two.next = 0;
  p.two.killActive = FALSE;  // refuses to be left
  wizard.PressButton(ID_WIZNEXT);
  EXPECT_EQ(p.Take(), (Log{"202:next", "202:killactive"}));
  EXPECT_EQ(wizard.GetActiveIndex(), 1);
  p.two.killActive = TRUE;
  p.two.next = 999;  // no such template: stay
  wizard.PressButton(ID_WIZNEXT);
  EXPECT_EQ(p.Take(), (Log{"202:next"}));

  // Back from 203 over a page that refuses to show lands on the one before it.
  p.two.next = 0;
  wizard.PressButton(ID_WIZNEXT);
  p.two.setActive = FALSE;
  p.Take();
  wizard.PressButton(ID_WIZBACK);
  EXPECT_EQ(p.Take(), (Log{"203:back", "203:killactive", "202:setactive", "201:setactive"}));
  EXPECT_EQ(wizard.GetActiveIndex(), 0);

  // Finish takes Next's place; a disabled button does nothing.
  wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
  EXPECT_TRUE(wizard.GetDlgItem(ID_WIZNEXT)->isHidden());
  EXPECT_FALSE(wizard.GetDlgItem(ID_WIZFINISH)->isHidden());
  wizard.PressButton(ID_WIZFINISH);
  EXPECT_TRUE(p.Take().empty());
  wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  p.one.finish = FALSE;
  wizard.PressButton(ID_WIZFINISH);
  EXPECT_EQ(p.Take(), (Log{"201:finish"}));
  EXPECT_EQ(wizard.Result(), -1);
  p.one.finish = TRUE;
  wizard.PressButton(ID_WIZFINISH);
  EXPECT_EQ(wizard.Result(), ID_WIZFINISH);
}

TEST(Wizard, ModalRunReturnsFinishAndKeepsThePagesValues) {
  uitest::Qt();
  Pages p;
  PropertySheet wizard("Media source");
  wizard.SetWizardMode();
  wizard.AddPage(&p.one);
  wizard.AddPage(&p.two);
  Later(50, [&] {
    p.one.SetDlgItemText(1100, "COM2");
    qobject_cast<QPushButton*>(wizard.GetDlgItem(ID_WIZNEXT))->click();
    wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    qobject_cast<QPushButton*>(wizard.GetDlgItem(ID_WIZFINISH))->click();
  });
  EXPECT_EQ(wizard.DoModal(), ID_WIZFINISH);
  EXPECT_EQ(p.log.back(), "202:finish");
  // Cancel of a second run.
  Later(50, [&] { wizard.PressButton(IDCANCEL); });
  EXPECT_EQ(wizard.DoModal(), IDCANCEL);
}

// A title longer than the pages are wide widens the sheet to what the title bar needs, also when
// it is set while the sheet is open; a short one leaves the sheet as its pages make it.
TEST(PropertySheet, IsAsWideAsItsTitleNeeds) {
  uitest::Qt();
  Pages p;
  PropertySheet sheet("Setup");
  sheet.AddPage(&p.one);
  ASSERT_TRUE(sheet.Create());
  QWidget* window = sheet.Widget();
  ASSERT_NE(window, nullptr);
  const int pagesWidth = window->minimumSizeHint().width();
  const int pagesHeight = window->minimumSizeHint().height();
  EXPECT_LT(MessageBoxTitleWidth("Setup"), pagesWidth);
  const std::string title = "Change Profile Settings - Motion Detection Profile 1 at the far end of the garden";
  sheet.SetTitle(title);
  QApplication::processEvents();
  EXPECT_GE(window->minimumSizeHint().width(), MessageBoxTitleWidth(title));
  EXPECT_GE(window->width(), MessageBoxTitleWidth(title));
  EXPECT_EQ(window->minimumSizeHint().height(), pagesHeight) << "no taller for it";
  sheet.SetTitle("Setup");
  QApplication::processEvents();
  EXPECT_EQ(window->minimumSizeHint().width(), pagesWidth);
  sheet.DestroyWindow();
}

}  // namespace
}  // namespace platform
