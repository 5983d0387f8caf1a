/*
 * Keeps a window's handlers in one list and picks one for each message. AddMessage and AddCommand
 * append entries in the order of declaration, and Dispatch searches from the end, so a later entry
 * hides an earlier one of the same kind that would also match.
 */
#include "platform/ui/MessageMap.h"

namespace platform {

void MessageMap::AddMessage(UINT message, MessageHandler handler) {
  if (message == 0 || !handler) return;
  Entry e;
  e.message = message;
  e.onMessage = std::move(handler);
  m_entries.push_back(std::move(e));
}

void MessageMap::AddCommand(UINT firstId, UINT lastId, int code, CommandHandler handler) {
  if (!handler || lastId < firstId) return;
  Entry e;
  e.command = true;
  e.message = WM_COMMAND;
  e.firstId = firstId;
  e.lastId = lastId;
  e.code = code;
  e.onCommand = std::move(handler);
  m_entries.push_back(std::move(e));
}

bool MessageMap::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) const {
  // Newest first: derived classes add their entries after their bases. A WM_COMMAND looks for
  // its command or notification entry before a catch-all Message(WM_COMMAND) entry.
  if (message == WM_COMMAND) {
    const UINT id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (!it->command || id < it->firstId || id > it->lastId) continue;
      // An entry with a specific code needs that exact code: one for 0 ignores an accelerator's 1,
      // which a kAnyCommandCode entry takes.
      const bool codeMatches = it->code == kAnyCommandCode ? (code == 0 || code == 1) : code == it->code;
      if (!codeMatches) continue;
      it->onCommand(id, code);
      *result = 0;
      return true;
    }
  }
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    // Command entries hold WM_COMMAND too but have no onMessage, and calling an empty
    // std::function throws.
    if (it->command || it->message != message) continue;
    *result = it->onMessage(wParam, lParam);
    return true;
  }
  return false;
}

}  // namespace platform
