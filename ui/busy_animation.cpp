/*
 * Draws a ring of dots whose lit one moves on at each timer tick, once round in 0.8 seconds;
 * stopping repaints with none lit.
 */
#include "ui/busy_animation.h"

#include <QPainter>
#include <QtMath>

CBusyAnimation::CBusyAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kDots;
        update();
    });
}

void CBusyAnimation::Play() {
    m_frame = 0;
    m_timer.start();
    update();
}

void CBusyAnimation::Stop() {
    m_timer.stop();
    update();
}

void CBusyAnimation::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // At 32 by 32 this is 12; the 4 pixels taken off leave room for a lit dot's radius of 3.
    const double radius = qMin(width(), height()) / 2.0 - 4;
    for (int i = 0; i < kDots; ++i) {
        // The quarter turn taken off puts dot 0 at the top.
        const double angle = 2 * M_PI * i / kDots - M_PI / 2;
        const QPointF at = centre + QPointF(radius * qCos(angle), radius * qSin(angle));
        const bool lit = IsPlaying() && i == m_frame;
        p.setBrush(lit ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
        p.drawEllipse(at, lit ? 3.0 : 2.2, lit ? 3.0 : 2.2);
    }
}
