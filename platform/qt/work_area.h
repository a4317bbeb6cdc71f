// SPDX-License-Identifier: MIT
// Windows kept inside the screens' work areas: a saved position off the
// screens there are now, or under a dock, is brought back in. LayerWindow's
// members for it are defined in work_area.cpp.
#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

class QScreen;

namespace layer::qt {

// Where the frame's top-left corner goes so that the frame lies wholly
// inside one of the areas, moved the shortest way; in an area too small
// for it, its top-left corner (and so the title bar) is inside. The
// frame's own corner when it is inside one already, or there is no area.
QPoint PlaceInside(const QRect& frame, const std::vector<QRect>& areas);

// The work areas of the screens on screen's desktop (its virtual
// siblings); of every screen when screen is null.
std::vector<QRect> WorkAreas(const QScreen* screen);

}  // namespace layer::qt
