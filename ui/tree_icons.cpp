#include "ui/tree_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

static const QColor kMarkRed(200, 30, 30);

// A page with a folded top-right corner, inside a 16 x 16 square.
static void DrawPage(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (int y = 7; y <= 12; y += 2) {
        p.drawLine(QPointF(5, y + 0.5), QPointF(10.5, y + 0.5));
    }
}

static void DrawPlus(QPainter& p) {
    p.setPen(QPen(kMarkRed, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(12, 8), QPointF(12, 15));
    p.drawLine(QPointF(8.5, 11.5), QPointF(15.5, 11.5));
}

static void DrawQuestionMark(QPainter& p) {
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(kMarkRed);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
}

static void DrawBentArrow(QPainter& p) {
    p.setPen(QPen(kMarkRed, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath bend;
    bend.moveTo(14, 8);
    bend.lineTo(14, 13);
    bend.lineTo(7.5, 13);
    p.drawPath(bend);
    p.setBrush(kMarkRed);
    QPolygonF head;
    head << QPointF(6, 13) << QPointF(9, 10.5) << QPointF(9, 15.5);
    p.drawPolygon(head);
}

static QIcon PaintIcon(int index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == 2) {
        DrawQuestionMark(p);
        return QIcon(pixmap);
    }
    DrawPage(p);
    if (index == 1) {
        DrawPlus(p);
    } else if (index == 3) {
        DrawBentArrow(p);
    }
    p.end();
    return QIcon(pixmap);
}

const QIcon& TreeIcon(int index) {
    static const std::array<QIcon, 4> icons{PaintIcon(0), PaintIcon(1), PaintIcon(2), PaintIcon(3)};
    static const QIcon none;
    if (index < 0 || index > 3) {
        return none;
    }
    return icons[index];
}

QIcon ApplicationIcon() {
    QIcon icon(QStringLiteral(":/tallowmere/tallowmere.svg"));
    if (!icon.pixmap(16, 16).isNull()) {
        return icon;
    }
    return PaintIcon(0);
}
