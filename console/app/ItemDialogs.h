#pragma once
// The main window's four small modal dialogs: About (template 129), an item's Properties
// (141), the online warning (260) and the exit confirmation (195).

#include <string>

#include <QIcon>

#include "common/RegKeyTree.h"
#include "platform/ui/Dialog.h"

class CConsoleModel;
class CSourceNode;

// The Properties text of a node: the lines of its type, then the status line of its state.
// Lines end "\r\n"; what is not known shows as "[Unknown]" or "Unknown".
std::string BuildItemStatusText(const CSourceNode& node, const CConsoleModel& model, CRegKeyTree& settings);

// The device name a media source's Properties show: "Screen Capture" for device 9, the name
// its "CaptureDevice" text gives for devices 10 and up, the device table's description below.
std::string DeviceNameOf(int device, const std::string& captureDeviceText, const CConsoleModel& model);

class CAboutDlg : public platform::Dialog {
 public:
  // version: the root value "Version".
  CAboutDlg(platform::Wnd* parent, std::string version) : Dialog(129, parent), m_version(std::move(version)) {}

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  std::string m_version;
};

class CItemStatusDlg : public platform::Dialog {
 public:
  CItemStatusDlg(platform::Wnd* parent, const CSourceNode& node, const CConsoleModel& model, CRegKeyTree& settings);
  void SetIcon(const QIcon& icon) { m_icon = icon; }
  const std::string& Text() const { return m_text; }
  // Builds the text; with fill, also into the edit.
  void BuildText(bool fill);
  // The node is about to go: the dialog ends without reading it again.
  void NodeGone(const CSourceNode* node);

  // While the dialog is open its status line is read again this often.
  static constexpr platform::UINT_PTR kStatusRefreshTimer = 1;
  static constexpr platform::UINT kStatusRefreshMs = 500;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void ShowText();
  void OnTimer(platform::UINT_PTR id);
  bool m_textBuilt = false;
  const CSourceNode* m_node;  // none once the node has gone
  std::string m_typeLines;
  QIcon m_icon;
  std::string m_name;
  std::string m_text;
  const CConsoleModel& m_model;
  CRegKeyTree& m_settings;
};

// The two notices with a "Do not show this message again." box (1067).
class CNoticeDlg : public platform::Dialog {
 public:
  CNoticeDlg(platform::UINT templateId, platform::Wnd* parent) : Dialog(templateId, parent) {}
  bool DontShowAgain() const { return m_dontShowAgain != 0; }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  int m_dontShowAgain = 0;
};

class COnlineWarningDlg : public CNoticeDlg {
 public:
  explicit COnlineWarningDlg(platform::Wnd* parent) : CNoticeDlg(260, parent) {}
};

class CShutdownDlg : public CNoticeDlg {
 public:
  explicit CShutdownDlg(platform::Wnd* parent) : CNoticeDlg(195, parent) {}
};
