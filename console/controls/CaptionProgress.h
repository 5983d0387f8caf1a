#pragma once
// CCaptionProgress: a progress bar that writes its caption across itself, in the face colour
// over the filled part and in the bar colour over the rest (the recorded time of the clip
// recording dialog). GUI thread.

#include <string>

#include <QProgressBar>

class CCaptionProgress : public QProgressBar {
 public:
  explicit CCaptionProgress(QWidget* parent = nullptr);

  // The owner sets the caption; it repaints.
  void SetCaption(const std::string& caption);
  std::string Caption() const { return m_caption; }
  // The width filled with the bar colour for the bar's range and position (0 for an empty range).
  int FilledWidth() const;
  QColor FaceColour() const;
  QColor BarColour() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string m_caption;
};
