/*
 * Keeps a response id for each of three motion levels and has a separate program edit the
 * responses. A Change handler calls EditResponse, which creates a response when the level has
 * none, starts the program, polls it from nested event loops and refreshes the level's text; on
 * success CopyUpwards then fills the empty higher levels. The windows stay live during the wait,
 * so m_busy turns away a second run and keeps the page from being left.
 */
#include "motiondetect/ui/ResponsePage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

#include "common/InstallPaths.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/ProfileSetupStore.h"
#include "motiondetect/ResponseKeys.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/bus/Bus.h"
#include "platform/ui/BusPump.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

using namespace platform;

namespace {
constexpr int kEdits[3] = {1047, 1054, 1056};
constexpr DWORD kPollMs = 100;
}  // namespace

CResponsePage::CResponsePage(ProfileSetupValues& values) : CExtPropPage(120, values) {
  Map(this)
      .Command(1045, &CResponsePage::OnChangeSlight)
      .Command(1048, &CResponsePage::OnChangeModerate)
      .Command(1049, &CResponsePage::OnChangeSevere);
}

QColor CResponsePage::LevelColour(int level) {
  switch (level) {
    case 1:
      return {255, 255, 64};
    case 2:
      return {255, 160, 56};
    default:
      return {255, 48, 48};
  }
}

// Levels count from 1 and the array from 0, so level must be 1 to 3. The reference leads into the
// profile values, so assigning through it changes the profile being edited.
int& CResponsePage::Id(int level) { return m_values.profile.responses[static_cast<std::size_t>(level - 1)]; }

BOOL CResponsePage::OnInitDialog() {
  CExtPropPage::OnInitDialog();
  for (int level = 1; level <= 3; ++level) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(kEdits[level - 1])) {
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Base, LevelColour(level));
      palette.setColor(QPalette::Text, Qt::black);
      edit->setPalette(palette);
    }
    RefreshLevel(level);
  }
  return TRUE;
}

void CResponsePage::RefreshLevel(int level) {
  // Stands for a level without a response, and also stays when the description cannot be read.
  std::string text = LoadString(2067);
  if (Id(level) != -1) {
    std::string description;
    if (ReadResponseDescription(Id(level), description)) {
      text = description;
    } else {
      CResponseKey key;
      if (!key.Open(Id(level))) Id(level) = -1;  // deleted elsewhere: the next Change makes a new one
    }
  }
  m_texts[static_cast<std::size_t>(level - 1)] = text;
  SetDlgItemText(kEdits[level - 1], text);
}

// The copies are made only once the response program has ended: a Change pressed while it still
// runs would copy a response the user has not set up yet.
void CResponsePage::OnChangeSlight() {
  if (EditResponse(1)) CopyUpwards(1);
}

void CResponsePage::OnChangeModerate() {
  if (EditResponse(2)) CopyUpwards(2);
}

void CResponsePage::OnChangeSevere() { EditResponse(3); }

void CResponsePage::CopyUpwards(int from) {
  // RefreshLevel at the end of EditResponse may have reset the id to -1; there is nothing to copy
  // then.
  if (Id(from) == -1) return;
  for (int level = from + 1; level <= 3; ++level) {
    // A level that has a response keeps it: with ids 7, -1, 9 and from = 1, only level 2 gets a
    // copy.
    if (Id(level) != -1) continue;
    Id(level) = CreateResponseProfile();
    CopyResponseProfile(Id(from), Id(level));
    RefreshLevel(level);
  }
}

void CResponsePage::BringProgramToFront() const {
  if (m_program == 0) return;
  EnumWindows([this](HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const bool programs = static_cast<pid_t>(process) == m_program && platform::GetParent(window) == 0;
    // TRUE goes on to the next window; FALSE below stops at the first visible one, which is the
    // newest.
    if (!programs || !platform::IsWindowVisible(window)) return TRUE;
    platform::SetForegroundWindow(window);
    return FALSE;
  });
}

bool CResponsePage::EditResponse(int level) {
  // Reached when Change is pressed during the wait below; false keeps the caller from copying yet.
  if (m_busy) {
    BringProgramToFront();
    return false;
  }
  m_busy = true;
  // m_busy is cleared only after the message, so the dialog cannot end while the message box is
  // up.
  auto fail = [&](UINT text) {
    MessageBox(this, LoadString(text), LoadString(2012), MB_OK | MB_ICONSTOP);
    m_busy = false;
    return false;
  };
  const std::string program = InstallPaths::SiblingProgram(g_installDir, "QuorResp");
  std::vector<std::string> arguments = {program};
  if (Id(level) == -1) {
    const int id = CreateResponseProfile();
    if (id == -1) return fail(2053);
    Id(level) = id;
    arguments.insert(arguments.end(), {"/new", std::to_string(id)});
  } else {
    arguments.push_back(std::to_string(Id(level)));
  }
  Process process;
  if (process.Start(SplitCommandLine(BuildCommandLine(arguments))) != ERROR_SUCCESS) {
    return fail(Id(level) == -1 ? 2053 : 2054);
  }
  m_program = process.Pid();
  // The windows go on while the response program runs: the main window keeps taking the main
  // program's commands.
  bool quit = false;
  while (process.IsRunning()) {
    // Each round handles events for about 100 ms, then looks at the process and at a quit again.
    QEventLoop loop;
    QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (QuitReceived()) {
      quit = true;
      break;
    }
  }
  m_program = 0;
  process.Close();
  if (quit) {
    // The quit stands: the application's loop ends as soon as this handler returns.
    MessageBox(this, LoadString(2065), LoadString(2012), MB_OK | MB_ICONSTOP);
    m_busy = false;
    return false;
  }
  RefreshLevel(level);
  m_busy = false;
  return true;
}
