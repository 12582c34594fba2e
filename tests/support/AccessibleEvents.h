#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>

namespace ovra::test {

// What a screen reader would be told while one lives: every accessibility
// event the app raises, in order. The offscreen platform has no bridge to
// pass them to, so this stands in for one, and turns the platform's
// accessibility on while it lives. One at a time.
class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
        int child = -1;
        // A change of state: the states that changed.
        QAccessible::State changed;
        // A caret's move: where it went; a selection: where it runs.
        int cursor = -1;
        int selectionStart = -1;
        int selectionEnd = -1;
    };

    AccessibleEvents();
    ~AccessibleEvents();
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    const QList<Event>& events() const { return m_events; }
    // The events of one type that one object raised.
    QList<Event> of(const QObject* object, QAccessible::Event type) const;
    void clear() { m_events.clear(); }

private:
    static void record(QAccessibleEvent* event);

    QList<Event> m_events;
    QAccessible::UpdateHandler m_previous = nullptr;
    bool m_wasActive = false;
};

} // namespace ovra::test
