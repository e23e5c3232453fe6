// The pictures the program draws itself: the four 16 x 16 icons of the results tree and the
// application icon.
//
// Tree icons: 0 a plain page (a found file), 1 a page with a red plus (already shown above),
// 2 a red question mark (not found), 3 a page with a red bent arrow (includes itself). They are
// painted with QPainter, so they need no image plugin. The application icon comes from the SVG
// resource, with a painted page as the fallback when the SVG plugin is missing.
#pragma once

#include <QIcon>

// One of the four tree icons; an index outside 0..3 gives a null icon. Needs a QGuiApplication.
const QIcon& TreeIcon(int index);
QIcon ApplicationIcon();
