/*
 * Collects every accessibility event raised while an instance lives, by installing a static update
 * handler that appends to whichever instance is current. The constructor saves the previous
 * handler and the active flag, then switches the platform's accessibility on. The destructor puts
 * both back. A single file-level pointer names the current instance, so only one can collect at a
 * time.
 */
#include "AccessibleEvents.h"

#include <QGuiApplication>

// The offscreen platform keeps its accessibility off and gives no public way
// to turn it on: Qt's own tests of it reach it this way.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace ovra::test {

namespace {

// The instance record appends to; while it is null, events are dropped.
AccessibleEvents* current = nullptr;

QPlatformAccessibility* platformAccessibility()
{
    QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
    // Without a platform integration there is nothing to switch on, and the callers skip that
    // step.
    return platform ? platform->accessibility() : nullptr;
}

} // namespace

AccessibleEvents::AccessibleEvents()
{
    current = this;
    // Saved so the destructor can put the previous active state back.
    m_wasActive = QAccessible::isActive();
    // Saved so the destructor can reinstall it.
    m_previous = QAccessible::installUpdateHandler(&AccessibleEvents::record);
    if (QPlatformAccessibility* accessibility = platformAccessibility())
        accessibility->setActive(true);
}

AccessibleEvents::~AccessibleEvents()
{
    if (QPlatformAccessibility* accessibility = platformAccessibility())
        accessibility->setActive(m_wasActive);
    QAccessible::installUpdateHandler(m_previous);
    current = nullptr;
}

QList<AccessibleEvents::Event> AccessibleEvents::of(const QObject* object,
                                                    QAccessible::Event type) const
{
    QList<Event> found;
    // A linear scan that keeps the order in which events were raised. An event whose object has
    // since been destroyed holds a null QPointer and matches only a null argument.
    for (const Event& event : m_events)
        if (event.type == type && event.object == object) found.append(event);
    return found;
}

void AccessibleEvents::record(QAccessibleEvent* event)
{
    if (!current) return;
    Event seen;
    seen.type = event->type();
    seen.object = event->object();
    seen.child = event->child();
    // Only these three types carry extra data; every other event keeps the -1 and empty defaults.
    switch (event->type()) {
    case QAccessible::StateChanged:
        // The downcast relies on Qt raising StateChanged only as a QAccessibleStateChangeEvent,
        // and likewise for the two text events below.
        seen.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        break;
    case QAccessible::TextCaretMoved:
        seen.cursor = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        seen.cursor = selection->cursorPosition();
        seen.selectionStart = selection->selectionStart();
        seen.selectionEnd = selection->selectionEnd();
        break;
    }
    default: break;
    }
    current->m_events.append(seen);
}

} // namespace ovra::test
