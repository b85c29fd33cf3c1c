#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>

#include <algorithm>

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
    // Added again, the same fonts would enter the font database once more while text already
    // laid out holds engines of the first copies; FreeType has been seen to crash on that.
    static QList<int> registered;
    const auto present = [](int id) {
        return !QFontDatabase::applicationFontFamilies(id).isEmpty();
    };
    if (!registered.isEmpty() && std::all_of(registered.cbegin(), registered.cend(), present))
        return;
    registered = registerFonts(fontFiles());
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
