/*
 * Screens key presses on their way to a watched object: a press whose text holds a character
 * outside the accepted set is swallowed and announced by a signal, and other events go on as
 * usual.
 */
#include "typedcharacterfilter.h"

#include <QKeyEvent>

namespace {

// Keys that produce text but that a text box treats as commands.
bool isEditingCommand(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        // Shift is left out of the mask, so a shifted letter is still checked as text, while
        // Ctrl+V passes.
        return event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    }
}

} // namespace

TypedCharacterFilter::TypedCharacterFilter(QString acceptedCharacters, QObject *parent)
    : QObject(parent)
    , m_acceptedCharacters(std::move(acceptedCharacters))
{
}

bool TypedCharacterFilter::accepts(const QKeyEvent &event) const
{
    const QString text = event.text();
    if (text.isEmpty() || isEditingCommand(event))
        return true;
    // With "0123456789" accepted, an event carrying "1a" is refused whole.
    for (const QChar character : text) {
        if (!m_acceptedCharacters.contains(character))
            return false;
    }
    return true;
}

bool TypedCharacterFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The type test must come first, since it makes the cast valid.
    if (event->type() == QEvent::KeyPress && !accepts(*static_cast<QKeyEvent *>(event))) {
        emit refused();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
