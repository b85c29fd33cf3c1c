#pragma once

#include "model/NotchModel.h"

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace VorlaShell {

// The handle the member drags the panel by. A press that travels at least `dragThreshold`
// points is a drag, reported to the model's panel requests as it begins, moves and ends (read
// when each event arrives, so requests installed later still take effect); a shorter press is
// a click.
// Positions are global: the panel moves under the pointer during a drag, so item coordinates
// would chase themselves.
class DockDragView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VorlaShell::NotchModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    static constexpr double dragThreshold = 6;

    explicit DockDragView(QQuickItem* parent = nullptr);
    ~DockDragView() override;

    NotchModel* model() const { return m_model; }
    void setModel(NotchModel* model);
    bool dragging() const { return m_dragging; }
    // Whether this handle currently holds the closed-hand override cursor.
    bool holdsCursor() const { return m_cursorPushed; }

signals:
    void modelChanged();
    void draggingChanged();
    // A press released without dragging.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    PanelRequests* panelRequests() const;
    void setDragging(bool dragging);
    void pushCursor();
    void popCursor();
    void reset();

    QPointer<NotchModel> m_model;
    std::optional<QPointF> m_start;
    QPointF m_last;
    bool m_dragging = false;
    bool m_cursorPushed = false;
};

} // namespace VorlaShell
