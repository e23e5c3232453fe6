// Lays out a dot graph with Graphviz (libgvc) and renders it as SVG. The Graphviz headers stay
// in the .cpp: they declare global names such as "point" and "box".
//
// One renderer is used from one thread; without libgvc at build time Render gives nothing.
#pragma once

#include <QByteArray>
#include <string>

class CGraphvizRenderer {
public:
    CGraphvizRenderer() = default;
    ~CGraphvizRenderer();
    CGraphvizRenderer(const CGraphvizRenderer&) = delete;
    CGraphvizRenderer& operator=(const CGraphvizRenderer&) = delete;

    // The SVG of dot laid out by "dot"; empty when it cannot be read or laid out.
    QByteArray Render(const std::string& dot);
    static bool Available();

private:
    void* m_context = nullptr;  // the Graphviz context, made on first use
};
