/*
 * Turns one file's neighbourhood into dot text, has it rendered as SVG, and maps a click back to
 * the file under it. The link between the two directions is the element id, "f" and the file's
 * number, which ShowFile reads out of the dot text and FileAt looks up in the loaded SVG.
 */
#include "ui/graph_picture.h"

#include <QMouseEvent>
#include <QSvgRenderer>

#include "results/graph_formats.h"
#include "scan/include_graph.h"
#include "ui/graphviz_renderer.h"

CGraphPicture::CGraphPicture(QWidget* parent) : QSvgWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

CGraphPicture::~CGraphPicture() = default;

bool CGraphPicture::CanDraw() {
    return CGraphvizRenderer::Available();
}

void CGraphPicture::ShowFile(const CIncludeGraph* graph, int file) {
    m_svg.clear();
    m_files.clear();
    if (graph != nullptr && file >= 0) {
        const std::string dot = FormatNeighbourhoodDot(*graph, file);
        m_svg = m_renderer.Render(dot);
        // The searched text is 7 characters long, so the number starts at at + 7 and stoi stops at
        // the character after its digits: [id="f12" gives 12.
        for (size_t at = dot.find(" [id=\"f"); at != std::string::npos;
             at = dot.find(" [id=\"f", at + 1)) {
            m_files.push_back(std::stoi(dot.substr(at + 7)));
        }
    }
    load(m_svg);
    const QSize natural = renderer()->defaultSize();
    // An empty picture shrinks to nothing, so no stale area is left to click.
    setFixedSize(m_svg.isEmpty() ? QSize(0, 0) : natural);
}

int CGraphPicture::FileAt(const QPoint& point) const {
    QSvgRenderer* svg = renderer();
    if (m_svg.isEmpty() || !svg->isValid() || width() <= 0 || height() <= 0) {
        return -1;
    }
    // The picture fills the widget: widget coordinates scale straight to the view box.
    const QRectF box = svg->viewBoxF();
    const QPointF at(box.x() + point.x() * box.width() / width(),
                     box.y() + point.y() * box.height() / height());
    for (int file : m_files) {
        const QString id = QStringLiteral("f%1").arg(file);
        if (!svg->elementExists(id)) {
            continue;
        }
        const QRectF bounds = svg->transformForElement(id).mapRect(svg->boundsOnElement(id));
        if (bounds.contains(at)) {
            return file;
        }
    }
    return -1;
}

void CGraphPicture::mousePressEvent(QMouseEvent* event) {
    const int file = FileAt(event->position().toPoint());
    if (file >= 0) {
        emit fileClicked(file);
    }
    QSvgWidget::mousePressEvent(event);
}
