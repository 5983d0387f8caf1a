#pragma once
// A registered window message of the suite, named once and numbered on first use.
//
//   inline constinit const RegisteredMessage WM_TAMREL_QUIT{"WM_TAMREL_QUIT{...}"};
//   PostMessage(main, WM_TAMREL_QUIT, 0x8153, 0);        // converts to its number
//   Map(this).Message(WM_TAMREL_QUIT, &CDlg::OnQuit);    // in a message map
//
// The object is constant-initialised (no static-initialisation order to depend on); the number
// comes from RegisterWindowMessage the first time it is asked for, from any thread, and is the
// same in every process of the user. While the bus cannot register (no runtime directory) the
// number reads 0 and registration is tried again on the next use; a message map ignores an entry
// for 0, and a message 0 sent anywhere is WM_NULL, which does nothing.

#include <atomic>

#include "platform/base/Win32.h"

class RegisteredMessage {
 public:
  constexpr explicit RegisteredMessage(const char* name) : m_name(name) {}
  RegisteredMessage(const RegisteredMessage&) = delete;
  RegisteredMessage& operator=(const RegisteredMessage&) = delete;

  // Any thread.
  platform::UINT Get() const;
  operator platform::UINT() const { return Get(); }  // NOLINT: used as a message number
  const char* Name() const { return m_name; }

 private:
  const char* m_name;
  mutable std::atomic<platform::UINT> m_number{0};
};
