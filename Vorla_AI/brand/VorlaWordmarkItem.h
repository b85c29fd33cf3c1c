#pragma once

#include "painting/ClockPaintedItem.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The wordmark for the views, `width` points wide (its height follows). Draws the wordmark
// image when the program carries one, else the name in the title font.
class VorlaWordmarkItem : public VorlaShell::ClockPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double markWidth READ markWidth WRITE setMarkWidth NOTIFY markWidthChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    // Where the image is looked for.
    static constexpr QStringView imagePath = u":/images/VorlaAIWordmark.png";

    explicit VorlaWordmarkItem(QQuickItem* parent = nullptr);

    double markWidth() const { return m_width; }
    void setMarkWidth(double width)
    {
        setAndUpdate(m_width, width, &VorlaWordmarkItem::markWidthChanged);
    }
    QColor color() const { return m_color; }
    void setColor(const QColor& color)
    {
        setAndUpdate(m_color, color, &VorlaWordmarkItem::colorChanged);
    }

    void paint(QPainter* painter) override;

signals:
    void markWidthChanged();
    void colorChanged();

protected:
    void updateImplicitSize() override;

private:
    double m_width = 88;
    QColor m_color;
};

} // namespace VorlaShell
