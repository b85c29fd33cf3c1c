#pragma once

#include "model/Assign.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The desktop's accessibility wishes as the views need them. A backend keeps them current (the
// settings portal: PortalAccessibilitySettings); on its own it asks for nothing, so motion stays
// on. Linux has no reduce-transparency setting at all.
class AccessibilitySettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shell")
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency CONSTANT)

public:
    using QObject::QObject;

    bool reduceMotion() const { return m_reduceMotion; }
    bool reduceTransparency() const { return false; }

signals:
    void reduceMotionChanged();

protected:
    void setReduceMotion(bool reduce)
    {
        if (assign(m_reduceMotion, reduce))
            emit reduceMotionChanged();
    }

private:
    bool m_reduceMotion = false;
};

} // namespace VorlaShell
