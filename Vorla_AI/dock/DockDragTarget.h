#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// What a drag handle docks: the panel follows a drag from its begin to its end. Points are
// global, in Qt's desktop coordinates. Main thread only.
class DockDragTarget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel controller makes the docking.")
public:
    using QObject::QObject;

    virtual void begin(const QPointF& point) = 0;
    virtual void update(const QPointF& point) = 0;
    virtual void end(const QPointF& point) = 0;
};

} // namespace VorlaShell
