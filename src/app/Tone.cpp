/*
 * Maps each tone to its theme colour, and keeps widgets in step with appearance changes by
 * rerunning a given update on each change.
 */
#include "Tone.h"

#include "ui/Theme.h"

#include <QLabel>

#include <functional>
#include <utility>

namespace ovra {

QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::primary: return Theme::primary();
    case Tone::secondary: return Theme::secondary();
    case Tone::tertiary: return Theme::tertiary();
    }
    // Reached only by a value outside the listed tones.
    return Theme::primary();
}

void followAppearance(QWidget* owner, std::function<void()> apply)
{
    // Without a notifier, the colours set here are never refreshed.
    apply();
    if (ThemeNotifier* notifier = Theme::notifier())
        QObject::connect(notifier, &ThemeNotifier::appearanceChanged, owner, std::move(apply));
}

QLabel* toneLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    followAppearance(label, [label, tone] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, toneColor(tone));
        label->setPalette(palette);
    });
    return label;
}

} // namespace ovra
