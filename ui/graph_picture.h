// The picture of one file's neighbourhood in the include graph: the files that include it and
// theirs, the files it includes and theirs, laid out by Graphviz and shown as SVG at its
// natural size. A click on a file's box reports that file.
//
// Layout and rendering run on the user-interface thread through libgvc, only for the file
// asked for; without libgvc at build time nothing is drawn and CanDraw says so. Not here:
// choosing the neighbourhood (FormatNeighbourhoodDot).
#pragma once

#include <QSvgWidget>
#include <string>
#include <vector>

#include "ui/graphviz_renderer.h"

class CIncludeGraph;

class CGraphPicture : public QSvgWidget {
    Q_OBJECT
public:
    explicit CGraphPicture(QWidget* parent = nullptr);
    ~CGraphPicture() override;

    // Draws the neighbourhood of file in graph; -1 or a null graph clears the picture. The
    // graph must stay valid until the next call.
    void ShowFile(const CIncludeGraph* graph, int file);
    // The SVG of the picture shown, empty when none.
    const QByteArray& Svg() const { return m_svg; }
    // The file whose box holds point (widget coordinates), or -1.
    int FileAt(const QPoint& point) const;
    // False when the program was built without Graphviz.
    static bool CanDraw();

signals:
    void fileClicked(int file);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QByteArray m_svg;
    std::vector<int> m_files;  // the files drawn
    CGraphvizRenderer m_renderer;
};
