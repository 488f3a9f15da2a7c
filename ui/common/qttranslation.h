// Qt's own texts (file dialogs, the text boxes' context menus, standard
// buttons) in the user's language, or in Japanese, the program's own, where
// Qt has no translation for it.
#pragma once

class QCoreApplication;
class QTranslator;

namespace pipirun {

// The translation installed, owned by `app`; none for English, Qt's own
// language, or where Qt has neither translation.
QTranslator *installQtTranslation(QCoreApplication &app);

} // namespace pipirun
