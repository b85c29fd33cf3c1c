#include "platform/Announcer.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QList>
#include <QRect>

namespace VorlaShell {

namespace {

// One announcement: a notification with one text, child of the application alone.
class Announcement final : public QAccessibleInterface {
public:
    explicit Announcement(QString text) : m_text(std::move(text)) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? m_text : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    // Shown, for as long as it lives.
    QAccessible::State state() const override { return {}; }

private:
    const QString m_text;
};

QList<QAccessible::Id>& announcements()
{
    static QList<QAccessible::Id> ids;
    return ids;
}

} // namespace

void Announcer::announce(const QString& text)
{
    if (text.trimmed().isEmpty() || !QAccessible::isActive())
        return;
    auto* announcement = new Announcement(text);
    QList<QAccessible::Id>& ids = announcements();
    ids.append(QAccessible::registerAccessibleInterface(announcement));
    QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    while (ids.size() > kept)
        QAccessible::deleteAccessibleInterface(ids.takeFirst());
}

} // namespace VorlaShell
