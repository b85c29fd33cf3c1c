#pragma once

#include <QQuickItem>

namespace VorlaTest {

// The first item in the visual tree under `root` with this object name, repeater delegates
// included (findChild misses items whose QObject parent is not in the tree).
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace VorlaTest
