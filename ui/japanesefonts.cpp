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

// From fonts-ipafont-gothic and fonts-noto-cjk-extra. Noto Sans CJK JP Black
// is the heaviest Japanese gothic in Debian that has the "↓" its label shows;
// a family named twice gets a chain of substitutes, tried in order.
constexpr FontSubstitution kSubstitutions[] = {
    { u"ＭＳ Ｐゴシック", u"IPAPGothic" },
    { u"ＤＦＰ特太ゴシック体", u"Noto Sans CJK JP Black" },
    { u"ＤＦＰ特太ゴシック体", u"IPAPGothic" },
};

constexpr const char16_t *kDefaultFamily = u"ＭＳ Ｐゴシック";
constexpr int kDefaultPointSize = 9;

} // namespace

void installJapaneseFonts()
{
    for (const auto &[requested, installed] : kSubstitutions)
        QFont::insertSubstitution(QString::fromUtf16(requested), QString::fromUtf16(installed));
    QApplication::setFont(QFont(QString::fromUtf16(kDefaultFamily), kDefaultPointSize));
}

} // namespace pipirun
