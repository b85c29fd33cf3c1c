#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace VorlaShell {

// The wordmark for the views, `width` points wide (its height follows). Draws the wordmark
// image when the program carries one, else the name in the title font.
class VorlaWordmarkItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double markWidth READ markWidth WRITE setMarkWidth NOTIFY markWidthChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    // Where the image is looked for.
    static constexpr QStringView imagePath = u":/images/VorlaAIWordmark.png";

    explicit VorlaWordmarkItem(QQuickItem* parent = nullptr);

    double markWidth() const { return m_width; }
    void setMarkWidth(double width);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void markWidthChanged();
    void colorChanged();

private:
    double m_width = 88;
    QColor m_color;
};

} // namespace VorlaShell
