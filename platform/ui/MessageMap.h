#pragma once
// The message map of a window: which member handles which message, command or notification.
// A window declares its map in its constructor, derived classes after their bases:
//
//   CCaptureDlg::CCaptureDlg() : Dialog(102) {
//     Map(this)
//         .Message(WM_TAMREL_QUIT, &CCaptureDlg::OnTamrelQuit)    // LRESULT (WPARAM, LPARAM)
//         .Message(1150, &CCaptureDlg::OnAddClient)
//         .Command(IDOK, &CCaptureDlg::OnOK)                      // void ()
//         .Notify(1006, BN_CLICKED, &CCaptureDlg::OnBrowse)       // void ()
//         .CommandRange(40023, 40032, &CCaptureDlg::OnShowLog)    // void (UINT id)
//         .Timer(&CCaptureDlg::OnTimer);                          // void (UINT_PTR id)
//   }
//
// Registered messages are given by their number (a RegisteredMessage converts to it); an entry
// for message 0 (a registration that failed) is ignored. The entry added last wins, so a derived
// class overrides what its base mapped. WM_COMMAND goes to Command entries when its
// notification code (HIWORD of wParam) is 0 or 1 (a button click, a menu or an accelerator), to
// Notify entries on their exact code, and to a Message(WM_COMMAND, ...) entry otherwise.

#include <functional>
#include <vector>

#include "platform/ui/UiConstants.h"

namespace platform {

class MessageMap {
 public:
  using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
  using CommandHandler = std::function<void(UINT id, WORD code)>;

  void AddMessage(UINT message, MessageHandler handler);
  // code kAnyCommandCode matches notification codes 0 and 1 (commands and clicks).
  static constexpr int kAnyCommandCode = -1;
  void AddCommand(UINT firstId, UINT lastId, int code, CommandHandler handler);

  // Calls the handler for the message when there is one: true with its result in *result.
  bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) const;
  bool Empty() const { return m_entries.empty(); }

 private:
  struct Entry {
    bool command = false;
    UINT message = 0;
    UINT firstId = 0;
    UINT lastId = 0;
    int code = kAnyCommandCode;
    MessageHandler onMessage;
    CommandHandler onCommand;
  };
  std::vector<Entry> m_entries;
};

// Adds entries for the window `self` of class T to a map; see the example above. Handlers may be
// members of T or of any base of T.
template <class T>
class MessageMapBuilder {
 public:
  MessageMapBuilder(T* self, MessageMap* map) : m_self(self), m_map(map) {}

  MessageMapBuilder& Message(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM)) {
    T* self = m_self;
    m_map->AddMessage(message, [self, handler](WPARAM w, LPARAM l) { return (self->*handler)(w, l); });
    return *this;
  }
  MessageMapBuilder& Command(UINT id, void (T::*handler)()) {
    T* self = m_self;
    m_map->AddCommand(id, id, MessageMap::kAnyCommandCode, [self, handler](UINT, WORD) { (self->*handler)(); });
    return *this;
  }
  MessageMapBuilder& CommandRange(UINT firstId, UINT lastId, void (T::*handler)(UINT id)) {
    T* self = m_self;
    m_map->AddCommand(firstId, lastId, MessageMap::kAnyCommandCode, [self, handler](UINT id, WORD) { (self->*handler)(id); });
    return *this;
  }
  MessageMapBuilder& Notify(UINT id, WORD code, void (T::*handler)()) {
    T* self = m_self;
    m_map->AddCommand(id, id, code, [self, handler](UINT, WORD) { (self->*handler)(); });
    return *this;
  }
  MessageMapBuilder& Timer(void (T::*handler)(UINT_PTR id)) {
    T* self = m_self;
    m_map->AddMessage(WM_TIMER, [self, handler](WPARAM w, LPARAM) {
      (self->*handler)(static_cast<UINT_PTR>(w));
      return LRESULT{0};
    });
    return *this;
  }

 private:
  T* m_self;
  MessageMap* m_map;
};

}  // namespace platform
