// Dialogs from Designer templates: controls by numeric id, their notifications, modal and
// modeless runs and the ways a dialog ends.
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Dialog.h"

namespace platform {
namespace {

using uitest::Later;
using uitest::RunUntil;

class ControlsDlg : public Dialog {
 public:
  ControlsDlg() : Dialog(100) {
    Map(this)
        .Notify(1010, BN_CLICKED, &ControlsDlg::OnApplyClicked)
        .Notify(1003, EN_CHANGE, &ControlsDlg::OnNameChange)
        .Notify(1004, BN_CLICKED, &ControlsDlg::OnEnableClicked)
        .Notify(1007, CBN_SELCHANGE, &ControlsDlg::OnKindChange)
        .Message(WM_HELP, &ControlsDlg::OnHelp);
  }
  BOOL OnInitDialog() override {
    log.push_back("init");
    SetDlgItemText(1003, "camera");
    return TRUE;
  }
  void OnOK() override {
    log.push_back("ok:" + GetDlgItemText(1003));
    EndDialog(IDOK);
  }
  void OnCancel() override {
    log.push_back("cancel");
    if (refuseCancel) return;
    EndDialog(IDCANCEL);
  }
  void OnApplyClicked() { log.push_back("apply"); }
  void OnNameChange() { log.push_back("change"); }
  void OnEnableClicked() { log.push_back("enable"); }
  void OnKindChange() { log.push_back("kind:" + GetDlgItemText(1007)); }
  LRESULT OnHelp(WPARAM, LPARAM l) {
    helpControl = reinterpret_cast<const HELPINFO*>(l)->iCtrlId;
    return TRUE;
  }

  std::vector<std::string> log;
  bool refuseCancel = false;
  int helpControl = -1;
};

TEST(Dialog, ControlsCarryTheirIdsAndReportToTheMap) {
  uitest::Qt();
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.GetWindowText(), "Controls test");
  EXPECT_FALSE(dlg.IsWindowVisible());  // no "visibleOnCreate"
  ASSERT_NE(dlg.GetDlgItemAs<QLineEdit>(1003), nullptr);
  ASSERT_NE(dlg.GetDlgItemAs<QComboBox>(1007), nullptr);
  EXPECT_EQ(dlg.GetDlgItem(9999), nullptr);
  EXPECT_EQ(dlg.GetDlgItemText(1003), "camera");
  // WM_INITDIALOG comes after the controls are wired: setting the text there notifies too.
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "change"}));
  dlg.log.clear();

  dlg.GetDlgItemAs<QPushButton>(1010)->click();
  dlg.SetDlgItemText(1003, "door");  // text set by code changes the edit too
  dlg.CheckDlgButton(1004, BST_CHECKED);  // no click notification for a check by code
  EXPECT_EQ(dlg.IsDlgButtonChecked(1004), BST_CHECKED);
  dlg.GetDlgItemAs<QCheckBox>(1004)->click();  // the user's click
  EXPECT_EQ(dlg.IsDlgButtonChecked(1004), BST_UNCHECKED);
  dlg.CheckDlgButton(1004, BST_INDETERMINATE);
  EXPECT_EQ(dlg.IsDlgButtonChecked(1004), BST_INDETERMINATE);
  auto* combo = dlg.GetDlgItemAs<QComboBox>(1007);
  combo->setCurrentIndex(1);  // by code: no CBN_SELCHANGE, as on Windows
  emit combo->activated(1);   // the user's choice
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"apply", "change", "enable", "kind:Two"}));

  EXPECT_TRUE(dlg.CheckRadioButton(1005, 1006, 1006));
  EXPECT_EQ(dlg.IsDlgButtonChecked(1005), BST_UNCHECKED);
  EXPECT_EQ(dlg.IsDlgButtonChecked(1006), BST_CHECKED);
  EXPECT_TRUE(dlg.CheckDlgButton(1006, BST_UNCHECKED));  // an exclusive radio can be cleared
  EXPECT_EQ(dlg.IsDlgButtonChecked(1006), BST_UNCHECKED);

  EXPECT_FALSE(dlg.EnableDlgItem(1010, false));
  EXPECT_FALSE(dlg.GetDlgItem(1010)->isEnabled());
  EXPECT_TRUE(dlg.EnableDlgItem(1010, true));

  // F1 on a control asks the dialog for help about that control.
  dlg.ShowWindow(SW_SHOW);
  dlg.GetDlgItem(1003)->setFocus();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(dlg.GetDlgItem(1003), &f1);
  EXPECT_EQ(dlg.helpControl, 1003);
}

// A title given before the window exists is the window's title, on the bus and on the widget,
// in place of the template's, and holds for every later run.
TEST(Dialog, ATitleSetBeforeCreationHolds) {
  uitest::Qt();
  ControlsDlg dlg;
  dlg.SetWindowText("Desk Settings");
  EXPECT_EQ(dlg.GetWindowText(), "Desk Settings");
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(dlg.Create()) << run;
    EXPECT_EQ(GetWindowText(dlg.GetSafeHwnd()), "Desk Settings") << run;
    EXPECT_EQ(dlg.Widget()->windowTitle().toStdString(), "Desk Settings") << run;
    EXPECT_TRUE(dlg.DestroyWindow());
  }
}

TEST(Dialog, IntegerTextsTranslateOnlyWhenWhole) {
  uitest::Qt();
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  struct Case {
    const char* text;
    bool isSigned;
    bool ok;
    UINT value;
  };
  const Case cases[] = {
      {"8080", true, true, 8080},     {"  42 ", true, true, 42},          {"-5", true, true, static_cast<UINT>(-5)},
      {"-5", false, false, 0},        {"12a", true, false, 0},            {"", true, false, 0},
      {"2147483647", true, true, 2147483647u}, {"2147483648", true, false, 0}, {"-2147483648", true, true, 0x80000000u},
      {"4294967295", false, true, 4294967295u}, {"4294967296", false, false, 0}, {"99999999999999999999", false, false, 0},
  };
  for (const Case& c : cases) {
    dlg.SetDlgItemText(1003, c.text);
    BOOL ok = -1;
    EXPECT_EQ(dlg.GetDlgItemInt(1003, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok != FALSE, c.ok) << c.text;
  }
  dlg.SetDlgItemInt(1003, static_cast<UINT>(-7), true);
  EXPECT_EQ(dlg.GetDlgItemText(1003), "-7");
  BOOL ok = TRUE;
  EXPECT_EQ(dlg.GetDlgItemInt(4242, &ok), 0u);  // no such control
  EXPECT_FALSE(ok);
}

TEST(Dialog, ModalRunsEndThroughOkCancelEscapeAndTheCloseButton) {
  uitest::Qt();
  {
    ControlsDlg dlg;
    Later(50, [&] {
      dlg.SetDlgItemText(1003, "garden");
      dlg.GetDlgItemAs<QPushButton>(1)->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.log.back(), "ok:garden");
    EXPECT_EQ(dlg.GetSafeHwnd(), 0u);  // DoModal ends the window
  }
  {
    ControlsDlg dlg;
    Later(50, [&] {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dlg.Widget(), &escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.log.back(), "cancel");
  }
  {
    // A dialog that refuses Cancel stays; the close button went through WM_CLOSE to IDCANCEL.
    ControlsDlg dlg;
    dlg.refuseCancel = true;
    Later(50, [&] { dlg.Widget()->close(); });
    Later(100, [&] {
      EXPECT_TRUE(dlg.IsWindowVisible());
      dlg.EndDialog(77);
    });
    EXPECT_EQ(dlg.DoModal(), 77);
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "cancel"), 1);
  }
}

class EndsAtInit : public Dialog {
 public:
  EndsAtInit() : Dialog(102) {}
  BOOL OnInitDialog() override {
    EndDialog(5);
    return TRUE;
  }
};

TEST(Dialog, ModelessTemplatesAndOtherEnds) {
  uitest::Qt();
  Dialog shown(103);
  ASSERT_TRUE(shown.Create());
  EXPECT_TRUE(shown.IsWindowVisible());  // "visibleOnCreate"
  EXPECT_FALSE(shown.Create());          // once
  shown.GetDlgItemAs<QPushButton>(2)->click();  // modeless Cancel ends the window
  EXPECT_EQ(shown.GetSafeHwnd(), 0u);

  Dialog hidden(102);
  ASSERT_TRUE(hidden.Create());
  EXPECT_FALSE(hidden.IsWindowVisible());
  EXPECT_TRUE(IsWindow(hidden.GetSafeHwnd()));

  EndsAtInit early;
  EXPECT_EQ(early.DoModal(), 5);  // ended before the loop started

  Dialog missing(4711);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_FALSE(missing.Create());
}

}  // namespace
}  // namespace platform
