#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The symbol images of the chat views' buttons, drawn as strokes so they take any colour:
// "magnifyingglass", "globe", "arrow.up.left.and.arrow.down.right",
// "arrow.down.right.and.arrow.up.left", "slider.horizontal.3", "info.circle", "xmark" and
// "arrow.left".
class SymbolImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The symbol's side in points; the item draws it centred.
    Q_PROPERTY(double pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)

public:
    explicit SymbolImage(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double pointSize() const { return m_pointSize; }
    void setPointSize(double pointSize);

    // The strokes of a symbol fitted into the square `box`; empty for a name not listed.
    static QPainterPath path(const QString& name, const QRectF& box);
    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void pointSizeChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
    double m_pointSize = 13;
};

} // namespace VorlaShell
