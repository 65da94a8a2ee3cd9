#pragma once

#include <QFrame>
#include <QString>

// The preview box: hosts the live video; until the video runs it shows one line of text,
// horizontally centred with its top at half the inner height.
class PreviewBox : public QFrame {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget* parent = nullptr);

    void setStartupText(const QString& text);
    const QString& startupText() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
