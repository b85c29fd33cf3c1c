#pragma once

#include <QString>
#include <QStringView>

namespace VorlaShell {

// Which renderer Qt Quick draws the program's windows with.
//
// Qt Quick draws through OpenGL on a render thread of each window, the whole window every
// frame. Where OpenGL itself runs on the processor (Mesa's llvmpipe on a machine without a
// graphics driver: virtual machines, remote sessions, Xvfb), every frame wakes the render
// thread and each of Mesa's rasteriser threads and copies the whole window to the X server:
// a blink of the chat's caret costs as much as a new picture of the panel. Qt Quick's own
// software renderer draws on the main thread and repaints and sends only what changed, so
// it is chosen there. It has no shader effects, which only the welcome tour uses: a run that
// may play the tour keeps OpenGL.
namespace SceneGraphChoice {

enum class Renderer { OpenGL, Software };

// Whether an OpenGL renderer string (GL_RENDERER) names a rasteriser that runs on the
// processor.
[[nodiscard]] bool drawsInSoftware(QStringView openGLRenderer);

// The renderer string of the OpenGL the windows would get; empty when none can be made
// current. Needs the application object.
[[nodiscard]] QString openGLRenderer();

// The renderer for windows that need shader effects or not, on a machine whose OpenGL has
// the renderer string `openGLRenderer` (empty: none).
[[nodiscard]] Renderer rendererFor(QStringView openGLRenderer, bool needsShaderEffects);

// Probes OpenGL and sets Qt Quick's renderer, before the first Qt Quick window and the web
// engine's first page; logs what it chose and why.
Renderer choose(bool needsShaderEffects);

} // namespace SceneGraphChoice

} // namespace VorlaShell
