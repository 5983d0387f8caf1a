#pragma once
// The small animated wait dialog (template 209) of the dynamic host name: RunHostNameUpdate runs
// one update of the program's updater on its worker while the dialog animates every 250 ms and
// the user may cancel; the dialog ends by itself when the worker is done. StartBackgroundUpdate
// starts the daily check without showing the dialog. GUI thread.

#include <memory>
#include <string>

#include <QPixmap>

#include "platform/ui/Dialog.h"
#include "publishing/DynDnsUpdate.h"

// The seven 143 x 51 frames side by side (1001 x 51) with their mask colour RGB(0, 128, 0) made
// transparent.
QPixmap BusyAnimationStrip();
// The strip's image for a frame count 0..11: forward 0..6, then back 5..1.
int BusyAnimationImage(int frame);

class CBusyDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 209;
  static constexpr platform::UINT_PTR kAnimationTimer = 30245;
  static constexpr platform::UINT kAnimationMs = 250;
  static constexpr int kFrameWidth = 143;
  static constexpr int kFrameHeight = 51;
  static constexpr int kFrameCount = 12;
  enum Control : int { kAnimation = 1102 };

  // caption: the text shown as the caption ("Tamrel" when empty). `updater`: the program's
  // unless a test gives its own.
  CBusyDlg(platform::Wnd* parent, int mode, std::string caption, CDynDnsUpdater& updater = GetDynDnsUpdater());

  // Registers or updates the host name through the updater while the dialog runs modally: the
  // client's result, kBusyCancelled when the user cancelled (the exchange is aborted),
  // kBusyWrongMode, kBusyOtherUpdate. Kept as Result().
  int RunHostNameUpdate(const std::string& hostName);
  // Starts the daily check; 0, kBusyWrongMode or kBusyOtherUpdate. Shows nothing.
  int StartBackgroundUpdate();

  int Result() const { return m_result; }
  std::string GetResultText() const;
  // The address the service gave on the last successful update.
  std::string CurrentAddress() const;

  int Frame() const { return m_frame; }
  // The strip's image on show now.
  int ShownImage() const { return BusyAnimationImage(m_frame); }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnCancel() override;

 private:
  void OnTimer(platform::UINT_PTR id);
  void ShowFrame();

  int m_mode;
  std::string m_caption;
  CDynDnsUpdater& m_updater;
  std::shared_ptr<CDynDnsUpdateJob> m_job;
  int m_result = 0;
  int m_frame = 0;
  QPixmap m_strip;
};
