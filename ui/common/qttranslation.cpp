#include "qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pipirun {

QTranslator *installQtTranslation(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    for (const QLocale &locale : { QLocale(), QLocale(QLocale::Japanese, QLocale::Japan) }) {
        if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            continue;
        }
        // English, Qt's own, has a translation with nothing in it.
        if (!translator->isEmpty() && QCoreApplication::installTranslator(translator)) {
            return translator;
        }
        break;
    }
    delete translator;
    return nullptr;
}

} // namespace pipirun
