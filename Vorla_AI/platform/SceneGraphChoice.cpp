#include "platform/SceneGraphChoice.h"

#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace VorlaShell::SceneGraphChoice {

namespace {

Q_LOGGING_CATEGORY(lcGraphics, "ai.vorla.desktop.graphics")

} // namespace

bool drawsInSoftware(QStringView openGLRenderer)
{
    // Mesa's llvmpipe (also under zink), softpipe and classic swrast ("Software Rasterizer"),
    // Google's SwiftShader, and the processor's Direct3D of WSL under Mesa's d3d12 driver.
    static constexpr QStringView rasterisers[] = {u"llvmpipe", u"softpipe", u"software rasterizer",
                                                  u"swiftshader", u"basic render driver"};
    for (const QStringView name : rasterisers) {
        if (openGLRenderer.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromUtf8(name) : QString();
    context.doneCurrent();
    return renderer;
}

Renderer rendererFor(QStringView openGLRenderer, bool needsShaderEffects)
{
    // Without OpenGL only the software renderer draws at all.
    if (openGLRenderer.isEmpty())
        return Renderer::Software;
    return drawsInSoftware(openGLRenderer) && !needsShaderEffects ? Renderer::Software
                                                                  : Renderer::OpenGL;
}

Renderer choose(bool needsShaderEffects)
{
    const QString renderer = openGLRenderer();
    const QString openGL = renderer.isEmpty() ? QStringLiteral("none") : renderer;
    if (rendererFor(renderer, needsShaderEffects) == Renderer::OpenGL) {
        qCInfo(lcGraphics).noquote() << "OpenGL renderer; OpenGL:" << openGL;
        return Renderer::OpenGL;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qCInfo(lcGraphics).noquote() << "software renderer; OpenGL:" << openGL;
    return Renderer::Software;
}

} // namespace VorlaShell::SceneGraphChoice
