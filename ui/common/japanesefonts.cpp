#include "japanesefonts.h"

#include <QApplication>
#include <QFont>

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
// is the Japanese gothic of systems without it. Noto Sans CJK JP Black is the
// heaviest Japanese gothic in Debian that has the "↓" its label shows.
constexpr FontSubstitution kSubstitutions[] = {
    { u"ＭＳ Ｐゴシック", u"IPAPGothic" },
    { u"ＭＳ Ｐゴシック", u"Noto Sans CJK JP" },
    { u"ＤＦＰ特太ゴシック体", u"Noto Sans CJK JP Black" },
    { u"ＤＦＰ特太ゴシック体", u"IPAPGothic" },
    { u"ＤＦＰ特太ゴシック体", u"Noto Sans CJK JP" },
};

constexpr const char16_t *kDefaultFamily = u"ＭＳ Ｐゴシック";
constexpr int kDefaultPointSize = 9;

} // namespace

void installJapaneseFonts()
{
    for (const auto &[requested, installed] : kSubstitutions) {
        QFont::insertSubstitution(QString::fromUtf16(requested), QString::fromUtf16(installed));
    }
    QApplication::setFont(QFont(QString::fromUtf16(kDefaultFamily), kDefaultPointSize));
}

} // namespace pipirun
