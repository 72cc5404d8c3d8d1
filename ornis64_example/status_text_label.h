// The status bar's message panel: as wide as the bar leaves it (at least its
// own minimum width), so that the figures beside it always stay in view. A
// text longer than that is cut with an ellipsis; text() and the tooltip keep
// all of it.
#pragma once

#include <QLabel>

class StatusTextLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // The text's length does not widen the panel.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
};
