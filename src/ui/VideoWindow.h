#pragma once

#include <QPointer>
#include <QWidget>

class CaptureGraph;

// The live preview inside the preview box: paints the graph's newest frame scaled to its size
// whenever one arrives; black when there is none.
class VideoWindow : public QWidget {
    Q_OBJECT
public:
    explicit VideoWindow(QWidget* parent = nullptr);
    void setGraph(CaptureGraph* graph);
    int framesPainted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<CaptureGraph> graph_;
    int painted_ = 0;
};
