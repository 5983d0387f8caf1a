#include "console/sheets/CaptureAreaDrag.h"

#include <algorithm>
#include <cstdlib>

CaptureArea AreaBetween(int anchorX, int anchorY, int x, int y) {
  return {std::min(anchorX, x), std::min(anchorY, y), std::abs(anchorX - x), std::abs(anchorY - y)};
}

CaptureAreaLimits LimitsOfCaptureArea(int left, int top, int desktopWidth, int desktopHeight) {
  const int width = std::max(desktopWidth, 1), height = std::max(desktopHeight, 1);
  // Each bound alone lets an area start inside the desktop and run past its edge: the width
  // and height left are what lies between the corner typed and the edge.
  return {width - 1, height - 1, std::max(width - std::clamp(left, 0, width), 0),
          std::max(height - std::clamp(top, 0, height), 0)};
}

CCaptureAreaDrag::Action CCaptureAreaDrag::LeftDown() {
  if (m_capturing) return Action::None;
  m_capturing = true;
  return Action::Capture;
}

CCaptureAreaDrag::Action CCaptureAreaDrag::RightDown(int x, int y, const Texts& texts) {
  if (!m_capturing || m_dragging) return Action::None;
  m_saved = texts;
  m_anchorX = x;
  m_anchorY = y;
  m_area = {x, y, 0, 0};
  m_dragging = true;
  return Action::Anchor;
}

CCaptureAreaDrag::Action CCaptureAreaDrag::Move(int x, int y) {
  if (!m_capturing || !m_dragging) return Action::None;
  m_area = AreaBetween(m_anchorX, m_anchorY, x, y);
  return Action::Follow;
}

CCaptureAreaDrag::Action CCaptureAreaDrag::RightUp(int x, int y) {
  if (!m_capturing || !m_dragging) return Action::None;
  m_area = AreaBetween(m_anchorX, m_anchorY, x, y);
  m_capturing = m_dragging = false;
  return Action::Finish;
}

CCaptureAreaDrag::Action CCaptureAreaDrag::LeftUp() {
  if (!m_capturing || m_dragging) return Action::None;
  m_capturing = false;
  return Action::Release;
}

CCaptureAreaDrag::Action CCaptureAreaDrag::Cancel() {
  if (!m_capturing) return Action::None;
  const bool dragging = m_dragging;
  // Both flags go, so that the next capture starts from its first step.
  m_capturing = m_dragging = false;
  return dragging ? Action::Restore : Action::Release;
}
