// The renderer the program draws its windows with: Qt Quick's software renderer where OpenGL
// itself runs on the processor, unless the tour may play.

#include "platform/SceneGraphChoice.h"

#include <QTest>

using namespace VorlaShell;
using Renderer = SceneGraphChoice::Renderer;

// Both tests are tables: a `_data` slot fills the rows, and Qt Test runs the slot of the same name
// once for each row. The renderer string is an argument, so no window or OpenGL context is needed
// here.
class TestSceneGraphChoice : public QObject {
    Q_OBJECT
private slots:
    // Renderer strings as the drivers give them.
    void softwareRasterisers_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << u"llvmpipe (LLVM 15.0.6, 256 bits)"_qs << true;
        // The llvmpipe name sits inside the parentheses here, so looking only at the start of the
        // string would miss it.
        QTest::newRow("zink over lavapipe")
            << u"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))"_qs << true;
        QTest::newRow("softpipe") << u"softpipe"_qs << true;
        QTest::newRow("swrast") << u"Software Rasterizer"_qs << true;
        QTest::newRow("SwiftShader") << u"Google SwiftShader"_qs << true;
        // This row and "WSL with a GPU" both begin with D3D12; only the adapter named in the
        // parentheses tells them apart.
        QTest::newRow("WSL without a GPU") << u"D3D12 (Microsoft Basic Render Driver)"_qs << true;
        QTest::newRow("Intel") << u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"_qs << false;
        // A GPU whose string also mentions LLVM 15.0.6, as the llvmpipe rows do: matching "LLVM"
        // alone would wrongly give true.
        QTest::newRow("AMD")
            << u"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)"_qs
            << false;
        QTest::newRow("NVIDIA") << u"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2"_qs << false;
        QTest::newRow("virgl, the host's GPU")
            << u"virgl (Mesa Intel(R) Xe Graphics (TGL GT2))"_qs << false;
        QTest::newRow("WSL with a GPU") << u"D3D12 (NVIDIA GeForce RTX 3060)"_qs << false;
    }
    void softwareRasterisers()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(SceneGraphChoice::drawsInSoftware(renderer), software);
    }

    // The tour changes the answer in one case only, software OpenGL: llvmpipe gives Software
    // without it and OpenGL with it.
    void rendererFollowsOpenGLAndTheTour_data()
    {
        QTest::addColumn<QString>("openGL");
        QTest::addColumn<bool>("tour");
        QTest::addColumn<Renderer>("renderer");
        const QString llvmpipe = u"llvmpipe (LLVM 15.0.6, 256 bits)"_qs;
        const QString intel = u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"_qs;
        QTest::newRow("software OpenGL") << llvmpipe << false << Renderer::Software;
        QTest::newRow("software OpenGL, the tour may play") << llvmpipe << true << Renderer::OpenGL;
        QTest::newRow("a GPU") << intel << false << Renderer::OpenGL;
        QTest::newRow("a GPU, the tour may play") << intel << true << Renderer::OpenGL;
        // Without OpenGL nothing but the software renderer draws at all.
        QTest::newRow("no OpenGL") << QString() << false << Renderer::Software;
        // A null string stands for no OpenGL, and then even the tour cannot ask for it.
        QTest::newRow("no OpenGL, the tour may play") << QString() << true << Renderer::Software;
    }
    void rendererFollowsOpenGLAndTheTour()
    {
        QFETCH(QString, openGL);
        QFETCH(bool, tour);
        QFETCH(Renderer, renderer);
        QCOMPARE(SceneGraphChoice::rendererFor(openGL, tour), renderer);
    }
};

QTEST_GUILESS_MAIN(TestSceneGraphChoice)
#include "tst_scene_graph_choice.moc"
