// A small looping animation that shows a search is running: a ring of dots with one bright dot
// going round. Painted by us on a timer that runs only while it plays.
#pragma once

#include <QTimer>
#include <QWidget>

class CBusyAnimation : public QWidget {
    Q_OBJECT
public:
    explicit CBusyAnimation(QWidget* parent = nullptr);

    void Play();
    void Stop();
    bool IsPlaying() const { return m_timer.isActive(); }
    int Frame() const { return m_frame; }

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kDots = 8;
    QTimer m_timer;
    int m_frame = 0;
};
