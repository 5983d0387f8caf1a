#pragma once
// CaptionButtons: two extra caption buttons of a dialog that has only a close box, a minimise
// button next to where the close box stands and a context-help button left of it, with the
// layout, hit test and mouse state machine of real caption buttons. This is the logic alone, in
// window coordinates; CaptionStrip.h draws it in a caption strip inside the window (the window
// manager owns the real title bar) and turns the mouse into these calls.
//
// The main program's window uses the same buttons with a different first one: the restore
// picture, greyed while a condition of its own holds, hit code 101, and an action of its own on
// release (Options).
//
// One object per window, used on the window's thread.

#include <cstdint>

namespace captionbuttons {

// Hit-test codes (WM_NCHITTEST results) with their Windows values.
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTMINBUTTON = 8;
inline constexpr int HTHELP = 21;
// The main program's first button.
inline constexpr int HTRESTOREBUTTON = 101;

// A rectangle as Windows keeps it: right and bottom are outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The system metrics the layout uses (GetSystemMetrics), in pixels.
struct Metrics {
  int cxFrame = 4;     // SM_CXFRAME, SM_CYFRAME: a sizing border
  int cyFrame = 4;
  int cxDlgFrame = 3;  // SM_CXDLGFRAME, SM_CYDLGFRAME: a dialog frame
  int cyDlgFrame = 3;
  int cxSize = 18;     // SM_CXSIZE, SM_CYSIZE: one caption button
  int cySize = 18;
  int cyBorder = 1;    // SM_CYBORDER
  int cyCaption = 19;  // SM_CYCAPTION
};

enum class FirstButton { Minimize, Restore };

struct Options {
  FirstButton first = FirstButton::Minimize;
};

// What a button release asks for.
enum class Release {
  None,
  First,   // the minimise button: post WM_SYSCOMMAND SC_MINIMIZE (the main program: its action)
  Second,  // the help button: post WM_SYSCOMMAND SC_CONTEXTHELP
};

class CaptionButtons {
 public:
  explicit CaptionButtons(Options options = {}) : m_options(options) {}

  // Computes the caption and button rectangles for a window of the given size.
  void LayoutButtons(int windowWidth, int windowHeight, bool sizingBorder, const Metrics& metrics = {});

  // A point in window coordinates over a button gives that button's hit code and makes it hot;
  // only a point tested with HTCAPTION can be over a button. Any other point or code gives hot 0
  // and the code unchanged. `redraw` (when given) tells whether the hot button changed.
  int HitTestButtons(int x, int y, int hitCode, bool* redraw = nullptr);

  // WM_NCLBUTTONDOWN with its hit code. True when a button was pressed: the window captures the
  // mouse and skips the default handling. `redraw` tells whether the pressed button changed.
  bool OnButtonDown(int hitCode, bool* redraw = nullptr);
  // WM_MOUSEMOVE while the mouse is captured, in window coordinates. False when no button is
  // pressed (default handling).
  bool OnMouseMove(int x, int y, bool* redraw = nullptr);
  // WM_LBUTTONUP, in window coordinates: the release over the pressed button asks for its
  // command; any release ends the press (the window releases the capture and redraws).
  // `handled` is false when no button was pressed (default handling).
  Release OnButtonUp(int x, int y, bool* handled = nullptr);

  // The first button's "inactive" condition (the main program's restore button): drawn greyed,
  // a press on it is not taken.
  void SetFirstInactive(bool inactive) { m_firstInactive = inactive; }
  bool FirstInactive() const { return m_firstInactive; }

  // Drawing: nothing when the caption is empty in either direction; a button is drawn pushed
  // while it is both pressed and hot.
  bool ShouldDraw() const { return !m_caption.IsEmpty(); }
  bool FirstPushed() const { return m_pressed == 1 && m_hot == 1; }
  bool SecondPushed() const { return m_pressed == 2 && m_hot == 2; }

  const Rect& Caption() const { return m_caption; }
  const Rect& First() const { return m_first; }
  const Rect& Second() const { return m_second; }
  int Pressed() const { return m_pressed; }
  int Hot() const { return m_hot; }
  int FirstHitCode() const { return m_options.first == FirstButton::Restore ? HTRESTOREBUTTON : HTMINBUTTON; }
  const Options& GetOptions() const { return m_options; }

 private:
  Options m_options;
  Rect m_caption;
  Rect m_first;
  Rect m_second;
  int m_pressed = 0;
  int m_hot = 0;
  bool m_firstInactive = false;
};

}  // namespace captionbuttons
