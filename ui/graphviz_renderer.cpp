/*
 * Passes dot text through Graphviz in memory, from parsing and layout to SVG bytes, with one
 * context that is made by the first Render and kept until the renderer goes.
 */
#include "ui/graphviz_renderer.h"

#if TM_HAVE_GVC
#include <gvc.h>
#endif

CGraphvizRenderer::~CGraphvizRenderer() {
#if TM_HAVE_GVC
    if (m_context != nullptr) {
        gvFreeContext(static_cast<GVC_t*>(m_context));
    }
#endif
}

bool CGraphvizRenderer::Available() {
    return TM_HAVE_GVC != 0;
}

QByteArray CGraphvizRenderer::Render(const std::string& dot) {
#if TM_HAVE_GVC
    if (m_context == nullptr) {
        agseterr(AGMAX);  // Graphviz would print its warnings on standard error
        m_context = gvContext();
    }
    GVC_t* context = static_cast<GVC_t*>(m_context);
    Agraph_t* graph = agmemread(dot.c_str());
    if (graph == nullptr) {
        return {};
    }
    QByteArray svg;
    if (gvLayout(context, graph, "dot") == 0) {
        char* data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(context, graph, "svg", &data, &length) == 0 && data != nullptr) {
            svg = QByteArray(data, static_cast<qsizetype>(length));
        }
        // The bytes were copied into svg above, so Graphviz's buffer can go; the layout must be
        // freed before the graph it belongs to is closed.
        gvFreeRenderData(data);
        gvFreeLayout(context, graph);
    }
    agclose(graph);
    return svg;
#else
    (void)dot;
    return {};
#endif
}
