#pragma once

#include "DockEdge.h"
#include "NotchGeometry.h"
#include "dock/DockDragTarget.h"
#include "time/Clock.h"

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariantAnimation>

#include <memory>
#include <optional>

class QWindow;

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

class DockPreview;
class NotchModel;

// Docking by drag: the panel follows the pointer, a preview shows where a release would dock
// it, and the release docks it there (saved in the settings) or, away from the edges, lets it
// glide back to its dock on the clock. Points are global, in Qt's desktop coordinates. Main
// thread only.
class PanelDocking final : public DockDragTarget {
    Q_OBJECT
public:
    // The panel's glide back to its dock after a drag, one step a frame.
    static constexpr VorlaCore::Clock::Duration glideDuration{240};
    static constexpr VorlaCore::Clock::Duration glideStep{16};

    // The model, clock, settings and panel window must outlive the docking.
    PanelDocking(NotchModel& model, VorlaCore::Clock& clock, VorlaCore::Settings& settings,
                 QWindow& panel, QObject* parent = nullptr);
    ~PanelDocking() override;

    // A drag begins at `point`; none does while the page shows a popup or file panel, or after
    // the close.
    void begin(const QPointF& point) override;
    // The panel follows the pointer, and the preview shows the dock under it, if any.
    void update(const QPointF& point) override;
    // The release: the panel docks where the preview stood, or glides back.
    void end(const QPointF& point) override;
    // A new presentation took over: the drag is dropped without docking.
    void cancel();
    // At shutdown: the drag and the glide stop, the preview goes and no drag begins again.
    void close();

    bool isDragging() const { return m_origin.has_value(); }
    bool isGliding() const { return m_glideTick.isPending(); }
    // The dock preview, once a drag has shown it.
    DockPreview* preview() const { return m_preview.get(); }

signals:
    // A drag began: the panel left its dock.
    void started();
    // A drag ended; the panel is on its way to its dock.
    void ended();
    // The preview came to the front: windows that stay above it go back on top.
    void previewRaised();
    // The panel reached the frame the docking gave it.
    void settled();
    // The glide gives the panel's window another frame, and gave it.
    void moving(const QRect& from, const QRect& to);
    void moved(const QRect& from, const QRect& to);

private:
    void drop();
    void setPanelGeometry(const QRect& frame);
    void glideTo(const QRect& target);
    void glideTick();
    void place(const QRect& target);

    struct DragOrigin {
        QPointF point;
        QRectF frame;
    };
    struct DockCandidate {
        QString screenName;
        NotchGeometry::DockEdge edge;
        double position;
        NotchGeometry::NotchGeometry geometry;
    };

    NotchModel& m_model;
    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    QWindow& m_panel;
    std::optional<DragOrigin> m_origin;
    std::optional<DockCandidate> m_candidate;
    std::unique_ptr<DockPreview> m_preview;
    QVariantAnimation m_glide;
    VorlaCore::Clock::Duration m_glideStart{0};
    VorlaCore::TimerHandle m_glideTick;
    bool m_closed = false;
};

} // namespace VorlaShell
