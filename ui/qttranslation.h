// Qt's own texts (file dialogs, the text boxes' context menus, standard
// buttons) in the user's language, or in Japanese, the program's own, where
// Qt has no translation for it.
#pragma once

class QCoreApplication;

namespace pipirun {

// Returns whether a translation was found; without one Qt speaks English.
bool installQtTranslation(QCoreApplication &app);

} // namespace pipirun
