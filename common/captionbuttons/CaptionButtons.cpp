/*
 * Places two buttons in a caption and follows a mouse press on them, without drawing or system
 * calls. LayoutButtons must run first, since hit tests use its rectangles. Two numbers then carry
 * the state, 0 for none and 1 or 2 for a button: m_hot is what the last hit test found, m_pressed
 * what a press took and a release clears.
 */
#include "common/captionbuttons/CaptionButtons.h"

namespace captionbuttons {

void CaptionButtons::LayoutButtons(int windowWidth, int windowHeight, bool sizingBorder, const Metrics& metrics) {
  (void)windowHeight;
  const int frameX = sizingBorder ? metrics.cxFrame : metrics.cxDlgFrame;
  const int frameY = sizingBorder ? metrics.cyFrame : metrics.cyDlgFrame;
  m_caption = Rect{frameX, frameY, windowWidth - frameX, frameY - metrics.cyBorder + metrics.cyCaption};

  // Button 1 ends two pixels left of where the close box begins; button 2 ends where it begins.
  Rect button{0, 0, metrics.cxSize, metrics.cySize};
  const int dx = m_caption.right - metrics.cxSize;
  const int dy = m_caption.top;
  // With default metrics a dialog 300 wide gives 279,3 to 297,21 here; trimming and the shift by
  // 18 leave button 1 at 261,5 to 277,19.
  button = Rect{button.left + dx, button.top + dy, button.right + dx, button.bottom + dy};
  button.top += 2;
  button.bottom -= 2;
  button.right -= 2;
  button.left -= metrics.cxSize;
  button.right -= metrics.cxSize;
  m_first = button;
  // The step of 16 is the trimmed width, so button 2 spans 245 to 261 and touches button 1 without
  // overlap.
  const int step = metrics.cxSize - 2;
  m_second = Rect{button.left - step, button.top, button.right - step, button.bottom};
}

int CaptionButtons::HitTestButtons(int x, int y, int hitCode, bool* redraw) {
  int hot = 0;
  int result = hitCode;
  if (hitCode == HTCAPTION) {
    if (m_first.Contains(x, y)) {
      hot = 1;
      result = FirstHitCode();
    } else if (m_second.Contains(x, y)) {
      hot = 2;
      result = HTHELP;
    }
  }
  if (redraw != nullptr) *redraw = hot != m_hot;
  m_hot = hot;
  return result;
}

// Goes by the hit code alone and leaves m_hot as it is; the pushed look also needs a hit test that
// found the button.
bool CaptionButtons::OnButtonDown(int hitCode, bool* redraw) {
  int pressed = 0;
  if (hitCode == HTHELP) {
    pressed = 2;
  } else if (hitCode == FirstHitCode() && !(m_options.first == FirstButton::Restore && m_firstInactive)) {
    pressed = 1;
  }
  if (redraw != nullptr) *redraw = pressed != m_pressed;
  m_pressed = pressed;
  return pressed != 0;
}

bool CaptionButtons::OnMouseMove(int x, int y, bool* redraw) {
  if (redraw != nullptr) *redraw = false;
  if (m_pressed == 0) return false;
  HitTestButtons(x, y, HTCAPTION, redraw);
  return true;
}

Release CaptionButtons::OnButtonUp(int x, int y, bool* handled) {
  if (handled != nullptr) *handled = m_pressed != 0;
  if (m_pressed == 0) return Release::None;
  // Tested again at the release point, which may differ from that of the last move.
  HitTestButtons(x, y, HTCAPTION);
  // Like a real caption button, only a release over the button that was pressed acts.
  Release release = Release::None;
  if (m_hot == m_pressed) release = m_pressed == 1 ? Release::First : Release::Second;
  m_pressed = 0;
  return release;
}

}  // namespace captionbuttons
