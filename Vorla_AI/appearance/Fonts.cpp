#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace VorlaShell {

QStringList fontFiles()
{
    return {
        QStringLiteral(":/fonts/figtree-semibold.ttf"),
        QStringLiteral(":/fonts/instrumentsans-regular.ttf"),
        QStringLiteral(":/fonts/instrumentsans-medium.ttf"),
        QStringLiteral(":/fonts/instrumentsans-semibold.ttf"),
    };
}

void registerFonts()
{
    registerFonts(fontFiles());
}

QList<int> registerFonts(const QStringList& files)
{
    QList<int> ids;
    for (const QString& file : files) {
        if (!QFile::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        if (id >= 0)
            ids.append(id);
    }
    return ids;
}

} // namespace VorlaShell
