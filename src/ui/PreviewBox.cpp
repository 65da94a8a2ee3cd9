/*
 * Draws one line of text in a sunken frame; an empty text leaves just the frame.
 */
#include "PreviewBox.h"

#include <QFontMetrics>
#include <QPainter>

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    QFont f(QStringLiteral("Sans Serif"), 12);
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    setFont(f);
}

void PreviewBox::setStartupText(const QString& text) {
    text_ = text;
    update();
}

void PreviewBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (text_.isEmpty())
        return;
    QPainter p(this);
    const QRect inner = contentsRect();
    const QFontMetrics fm(font());
    // A text wider than the box gives a negative offset and is cut equally on both sides.
    const int left = inner.left() + (inner.width() - fm.horizontalAdvance(text_)) / 2;
    const int top = inner.top() + inner.height() / 2;
    // drawText expects the baseline, hence the added ascent.
    p.drawText(left, top + fm.ascent(), text_);
}
