#include "webserverconf/server/ConfigurationSheet.h"

#include "platform/ui/StringTable.h"

namespace {
constexpr platform::UINT kSheetCaption = 40057;
}  // namespace

CConfigurationSheet::CConfigurationSheet(CServerContext& context)
    : ConfigurationPages(context), PropertySheet(platform::LoadString(kSheetCaption)) {
  m_basic.SetUsersPage(&m_users);
  AddPage(&m_basic);
  AddPage(&m_users);
}

CConfigurationSheet::~CConfigurationSheet() {
  // The window ends while this object (and the pages' handlers) still lives.
  DestroyWindow();
}

bool CConfigurationSheet::Open() {
  if (GetSafeHwnd()) return false;
  return Create();
}

platform::BOOL CConfigurationSheet::OnInitDialog() {
  CenterWindow();
  return TRUE;
}
