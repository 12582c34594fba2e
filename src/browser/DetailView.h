#pragma once

#include "DetailRoute.h"
#include "ui/AppContext.h"

#include <QWidget>

namespace ovra {

// The middle of the window, below the top bar: shows the one screen that the
// search and the sidebar selection route to. It holds no state of its own; a
// screen is built afresh whenever the route changes and lives only while its
// route stays, so coming back to a place starts that screen anew.
class DetailView : public QWidget {
    Q_OBJECT
public:
    explicit DetailView(const AppContext& context, QWidget* parent = nullptr);

    DetailRoute route() const { return m_route; }
    // The screen on show.
    QWidget* screen() const { return m_screen; }
    // Goes back as the screen's own back button does; false when it shows none.
    bool goBack();
    // Gives the keys to the screen: after a key, to its list of files (on
    // its current item) or else to its first control that Tab reaches, as
    // Tab would; otherwise to the list or the screen itself, drawing no ring
    // and pressing nothing, so the first Tab or arrow goes on from there.
    void focusScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void showRoute(const DetailRoute& route);
    QWidget* buildScreen(const DetailRoute& route);
    void giveKeys(bool byKeys);

    AppContext m_context;
    DetailRoute m_route;
    QWidget* m_screen = nullptr;
    // Whether the user's last gesture was a key rather than the pointer.
    bool m_keysLast = false;
};

} // namespace ovra
