/*
 * Both size hints report the minimum width in place of the text's, and painting elides to whatever
 * width the layout gives, so text() itself is never shortened.
 */
#include "status_text_label.h"

#include <QPainter>

QSize StatusTextLabel::sizeHint() const { return {minimumWidth(), QLabel::sizeHint().height()}; }

QSize StatusTextLabel::minimumSizeHint() const {
  return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

void StatusTextLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(indent(), 0, 0, 0);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
