#include "typedcharacterfilter.h"

#include <QKeyEvent>

namespace pipirun {

namespace {

// Keys that produce text but that a text box treats as commands. Qt's text
// boxes take Ctrl and Ctrl+Shift as shortcuts and insert the text under any
// other modifier, Alt and Meta included.
bool isEditingCommand(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        const Qt::KeyboardModifiers commandModifiers = event.modifiers()
            & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
        return commandModifiers == Qt::ControlModifier;
    }
}

} // namespace

TypedCharacterFilter::TypedCharacterFilter(QString acceptedCharacters, QObject *parent)
    : QObject(parent)
    , acceptedCharacters_(std::move(acceptedCharacters))
{
}

bool TypedCharacterFilter::accepts(const QKeyEvent &event) const
{
    const QString text = event.text();
    if (text.isEmpty() || isEditingCommand(event)) {
        return true;
    }
    for (const QChar character : text) {
        if (!acceptedCharacters_.contains(character)) {
            return false;
        }
    }
    return true;
}

bool TypedCharacterFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !accepts(*static_cast<QKeyEvent *>(event))) {
        emit refused();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pipirun
