// Writes the program's icons into an icon theme folder: hicolor/<n>x<n>/apps/vorla-ai.png for
// each size of the package and hicolor/scalable/apps/vorla-ai.svg, all drawn by AppIcon.
#include "brand/AppIcon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: make-icons <theme folder>\n");
        return 2;
    }
    const QString theme = arguments.at(1) + QStringLiteral("/hicolor");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
        if (!QDir().mkpath(folder) ||
            !VorlaShell::AppIcon::image(size).save(folder + QStringLiteral("/vorla-ai.png"))) {
            std::fprintf(stderr, "make-icons: cannot write the %d px icon\n", size);
            return 1;
        }
    }
    const QString scalable = theme + QStringLiteral("/scalable/apps");
    QFile svg(scalable + QStringLiteral("/vorla-ai.svg"));
    if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(VorlaShell::AppIcon::svg()) < 0) {
        std::fprintf(stderr, "make-icons: cannot write the scalable icon\n");
        return 1;
    }
    return 0;
}
