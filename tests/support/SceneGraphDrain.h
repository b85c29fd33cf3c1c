#pragma once

#include <QQuickWindow>

namespace VorlaTest {

// Qt's scene graph frees the image textures of a destroyed window only when it next syncs a
// frame; after the last window of a test program nothing does, and the leak check reports them
// at exit. One frame of an empty window lets it free them.
inline void drainSceneGraph()
{
    QQuickWindow window;
    window.resize(1, 1);
    window.grabWindow();
}

} // namespace VorlaTest
