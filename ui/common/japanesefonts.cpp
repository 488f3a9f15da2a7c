#include "japanesefonts.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QWidget>

namespace pipirun {

namespace {

struct FontSubstitution
{
    const char16_t *requested;
    const char16_t *installed;
};

// From fonts-ipafont-gothic, fonts-noto-cjk and fonts-noto-cjk-extra; a
// family named twice gets a chain of substitutes, tried in order. IPAPGothic
// has the proportional kana the forms were laid out with; Noto Sans CJK JP
// is the Japanese gothic of systems without it. The heavy "↓" takes the
// window's own face, emboldened, where there is one: a second face for one
// glyph cost the dialer a tenth of its memory (FreeType holds 1.2 MiB of a
// CFF face's tables) and of its start. Noto Sans CJK JP Black, the heaviest
// Japanese gothic in Debian, is for systems whose text is Noto already.
constexpr FontSubstitution kSubstitutions[] = {
    { u"ＭＳ Ｐゴシック", u"IPAPGothic" },
    { u"ＭＳ Ｐゴシック", u"Noto Sans CJK JP" },
    { u"ＤＦＰ特太ゴシック体", u"IPAPGothic" },
    { u"ＤＦＰ特太ゴシック体", u"Noto Sans CJK JP Black" },
    { u"ＤＦＰ特太ゴシック体", u"Noto Sans CJK JP" },
};

constexpr const char16_t *kDefaultFamily = u"ＭＳ Ｐゴシック";
constexpr int kDefaultPointSize = 9;

// For each requested family, the first of its substitutes that is installed.
QHash<QString, QString> installedFamilies()
{
    const QStringList installed = QFontDatabase::families();
    QHash<QString, QString> families;
    for (const auto &[requested, substitute] : kSubstitutions) {
        const QString requestedName = QString::fromUtf16(requested);
        const QString substituteName = QString::fromUtf16(substitute);
        if (!families.contains(requestedName) && installed.contains(substituteName)) {
            families.insert(requestedName, substituteName);
        }
    }
    return families;
}

// Qt finds a family that is not installed only after fontconfig has sorted
// every font for it, once for each script a text uses: that was a tenth of a
// window's start. A widget given one of the forms' Windows names gets the
// installed family instead, before any of its text is laid out.
class InstalledFamilyFilter final : public QObject
{
public:
    InstalledFamilyFilter(QHash<QString, QString> families, QObject *parent)
        : QObject(parent)
        , families_(std::move(families))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FontChange || !watched->isWidgetType()) {
            return false;
        }
        auto *widget = static_cast<QWidget *>(watched);
        QFont font = widget->font();
        const auto installed = families_.constFind(font.families().value(0));
        if (installed == families_.cend()) {
            return false;
        }
        font.setFamilies({ *installed });
        widget->setFont(font); // sends the change again, with the installed family
        return true;
    }

private:
    const QHash<QString, QString> families_;
};

} // namespace

void installJapaneseFonts()
{
    for (const auto &[requested, installed] : kSubstitutions) {
        QFont::insertSubstitution(QString::fromUtf16(requested), QString::fromUtf16(installed));
    }
    QHash<QString, QString> families = installedFamilies();
    const QString defaultFamily = QString::fromUtf16(kDefaultFamily);
    QApplication::setFont(QFont(families.value(defaultFamily, defaultFamily), kDefaultPointSize));
    qApp->installEventFilter(new InstalledFamilyFilter(std::move(families), qApp));
}

} // namespace pipirun
