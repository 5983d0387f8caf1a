// The Wireless Devices page of the Video Settings sheet (offscreen): a row is saved when the user
// leaves it, a record is made only for values that differ from the kind's defaults, and an
// invalid size keeps the row.
#include <string>
#include <vector>

#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/sheets/VideoSettingsDlg.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

// Subkey below HKEY_LOCAL_MACHINE, used both to select the product and to open the store, so that
// the sheet and the test work on the same records.
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";
// Counts from zero, as GetPage and GetActiveIndex do. The sheet's start page argument counts from
// one, so the 4 passed below opens page 3.
constexpr int kWirelessPage = 3;

// Zero is the answer for unusable text, so it can never be a valid size. 2147483647 is the largest
// int and passes, one more gives 0, and the last case gives 0 although its twenty digits spell 1.
TEST(WirelessSizeTest, WholeNumbersAboveZeroThatFit) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"160", 160}, {"0", 0}, {"", 0}, {"-5", 0}, {"12a", 0}, {"2147483647", 2147483647},
               {"2147483648", 0}, {"9999999999999999999", 0}, {"00000000000000000001", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseWirelessSize(c.text), c.value) << c.text;
  EXPECT_EQ(DefaultWirelessImage(0).width, 80);
  EXPECT_TRUE(DefaultWirelessImage(0).grayscale);
  EXPECT_FALSE(DefaultWirelessImage(4).grayscale);
}

TEST(WirelessPageTest, RowsAreSavedOnLeavingAndOnlyChangedKindsGetARecord) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  ASSERT_TRUE(SetProductKey(kProduct));
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kProduct, 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegCloseKey(key);
  CRegKeyTree store;
  ASSERT_TRUE(store.OpenRoot(kProduct, platform::KEY_READ | platform::KEY_WRITE));
  std::vector<std::string> boxes;
  // Answers each box with OK so that nothing waits for a user, and keeps its text for the checks.
  // The hook refers to the local boxes, so it is taken out again at the end of the test.
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return platform::IDOK;
  });

  CMediaSourceNode media("Cam", 0, 1, 1);
  media.SetDevice(21);
  auto* input = static_cast<CSwitchNode*>(media.AddChild(std::make_unique<CSwitchNode>("Input", 4, 6, 1, &media)));
  // An i-mode node exists already.
  auto imode = std::make_unique<CWirelessNode>("i-mode phone", kWirelessNodeImage, 12, 40, input);
  imode->m_kind = 1;
  // A size of its own lets the list show that row 1 takes its text from the node.
  imode->m_width = 100;
  imode->m_height = 75;
  imode->m_grayscale = false;
  // Taken before the move below, which leaves imode empty; the checks need the node after the
  // input has it.
  CWirelessNode* imodeNode = imode.get();
  input->AddItem(std::move(imode));
  WirelessNodes nodes{};
  // Indexed by kind, so the slot must match the m_kind of 1 set above.
  nodes[1] = imodeNode;

  VideoSource source{"MediaSource1\\Source0", 21, 1, false, 0};
  store.SetDword(source.nodeKey.c_str(), "Period", 100);
  CVideoSettingsDlg dlg(nullptr, store, source, "Cam", 128, false, 4, "MediaSource1", 0);
  dlg.SetWireless(input, nodes, 1);
  // Queued here and run once Run below has the sheet open. The locals it refers to outlive it,
  // because Run returns only after the OK at its end.
  platform::uitest::Later(0, [&] {
    EXPECT_EQ(dlg.GetActiveIndex(), kWirelessPage) << "start page 4";
    platform::PropertyPage* page = dlg.GetPage(kWirelessPage);
    auto* list = page->GetDlgItemAs<QTreeWidget>(1101);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 5);
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "80 x 60");
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "Grayscale");
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "100 x 75") << "the node's values";
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1)) << "the start kind is selected";
    EXPECT_EQ(page->GetDlgItemText(1102), "Settings for i-mode phone");

    // An invalid width keeps the row.
    page->SetDlgItemText(1014, "0");
    // Moving to row 2 makes the page save row 1 first. The width of 0 is refused with one box, and
    // the selection goes back to row 1.
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The width must be greater than zero.");

    // Leaving the i-mode row saves it into its node.
    page->SetDlgItemText(1014, "120");
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_EQ(imodeNode->m_width, 120);
    // The Palm row with its defaults makes no record; WAP with only the colour changed does.
    list->setCurrentItem(list->topLevelItem(0));
    page->CheckRadioButton(1106, 1107, 1107);
    // The message stands for the user's click on the button, after which the row's text follows
    // the new choice.
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1107, platform::BN_CLICKED), 0);
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "Color");
    // Row 0 is still selected here, so OK itself has to save it.
    dlg.PressButton(platform::IDOK);
  });
  EXPECT_EQ(dlg.Run(), platform::IDOK);
  // Of the five rows only row 0 adds a node: row 1 had one already, row 2 was left unchanged, and
  // rows 3 and 4 were never selected.
  ASSERT_EQ(dlg.CreatedWireless().size(), 1u);
  const CWirelessNode* wap = dlg.CreatedWireless()[0];
  EXPECT_EQ(wap->m_kind, 0);
  EXPECT_FALSE(wap->m_grayscale);
  EXPECT_EQ(wap->m_sourceType, 6);
  EXPECT_EQ(wap->m_inputIndex, 0);
  EXPECT_EQ(wap->Parent(), input);
  EXPECT_GE(wap->m_id, 1);
  // Shares nothing but the id with the created node, so what Load gives comes from the record. The
  // colour is the telling value, since 80 is also the default width.
  CWirelessNode reread("x", kWirelessNodeImage, 12, wap->m_id, nullptr);
  ASSERT_TRUE(reread.Load()) << "the record is stored";
  EXPECT_EQ(reread.m_width, 80);
  EXPECT_FALSE(reread.m_grayscale);
  platform::SetMessageBoxHook(nullptr);
}

}  // namespace
