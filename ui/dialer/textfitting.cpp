#include "textfitting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <optional>

namespace pipirun {

namespace {

// Narrower than this, kana and kanji lose their shape; smaller than this,
// they cannot be read.
constexpr int kNarrowestStretch = 80;
constexpr int kSmallestPixelSize = 8;

struct TextPlacement
{
    QRect area; // where the control draws its text, in its own coordinates
    Qt::Alignment alignment;
    QString text; // as drawn, access key marks removed
};

// A loop rather than a regular expression: PCRE and its JIT would be mapped
// for this alone at every start.
QString withoutAccessKeyMarks(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

std::optional<TextPlacement> placementOf(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control)) {
        if (label->text().isEmpty()) {
            return std::nullopt;
        }
        const int margin = label->margin();
        return TextPlacement { label->contentsRect().adjusted(margin, margin, -margin, -margin),
                               label->alignment(), label->text() };
    }
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button || button->text().isEmpty()) {
        return std::nullopt;
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (qobject_cast<QCheckBox *>(button)) {
        return TextPlacement {
            button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button),
            Qt::AlignLeft | Qt::AlignVCenter, withoutAccessKeyMarks(button->text())
        };
    }
    if (qobject_cast<QPushButton *>(button)) {
        return TextPlacement { button->style()->subElementRect(QStyle::SE_PushButtonContents,
                                                               &option, button),
                               Qt::AlignCenter, withoutAccessKeyMarks(button->text()) };
    }
    return std::nullopt;
}

// The control's text area less what its siblings cover of it: of the parts
// beside each covering sibling, the largest.
QRect uncoveredArea(const QWidget *control, QRect area)
{
    const QWidget *parent = control->parentWidget();
    if (!parent) {
        return area;
    }
    for (const QWidget *sibling : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (sibling == control || sibling->isWindow() || sibling->isHidden()) {
            continue;
        }
        const QRect covered = sibling->geometry().translated(-control->pos()) & area;
        if (covered.isEmpty()) {
            continue;
        }
        const QRect parts[] = {
            QRect(area.topLeft(), QPoint(covered.left() - 1, area.bottom())),
            QRect(QPoint(covered.right() + 1, area.top()), area.bottomRight()),
            QRect(area.topLeft(), QPoint(area.right(), covered.top() - 1)),
            QRect(QPoint(area.left(), covered.bottom() + 1), area.bottomRight()),
        };
        QRect largest;
        for (const QRect &part : parts) {
            if (part.isValid()
                && part.width() * part.height() > largest.width() * largest.height()) {
                largest = part;
            }
        }
        area = largest;
    }
    return area;
}

// Where the control draws the ink of its text in `font`.
QRect inkRect(const QFont &font, const QWidget *control, const TextPlacement &placement)
{
    const QFontMetrics metrics(font);
    const QRect line = control->style()->itemTextRect(metrics, placement.area, placement.alignment,
                                                      true, placement.text);
    return metrics.tightBoundingRect(placement.text)
        .translated(line.left(), line.top() + metrics.ascent());
}

bool fitsVertically(const QRect &ink, const QRect &area)
{
    return ink.top() >= area.top() && ink.bottom() <= area.bottom();
}

// The font, `font` or narrower, in which the text's ink fits `area`.
std::optional<QFont> narrowedToFit(QFont font, const QWidget *control,
                                   const TextPlacement &placement, const QRect &area)
{
    font.setStretch(QFont::Unstretched);
    const QRect ink = inkRect(font, control, placement);
    if (area.contains(ink)) {
        return font;
    }
    if (!fitsVertically(ink, area)) {
        return std::nullopt;
    }
    // Ink scales with the stretch: start from the share that would just fit.
    for (int stretch
         = std::min<int>(QFont::Unstretched * area.width() / ink.width(), QFont::Unstretched - 1);
         stretch >= kNarrowestStretch; --stretch) {
        font.setStretch(stretch);
        if (area.contains(inkRect(font, control, placement))) {
            return font;
        }
    }
    return std::nullopt;
}

void fitText(QWidget *control)
{
    std::optional<TextPlacement> placement = placementOf(control);
    if (!placement) {
        return;
    }
    const QRect area = uncoveredArea(control, placement->area);
    QFont font = control->font();
    if (area.contains(inkRect(font, control, *placement))) {
        return;
    }

    auto *label = qobject_cast<QLabel *>(control);
    if (label && (placement->alignment & Qt::AlignTop)) {
        placement->alignment = (placement->alignment & ~Qt::AlignTop) | Qt::AlignVCenter;
        label->setAlignment(placement->alignment);
    }
    for (int pixelSize = QFontInfo(font).pixelSize(); pixelSize >= kSmallestPixelSize;
         --pixelSize) {
        font.setPixelSize(pixelSize);
        if (const std::optional<QFont> fitting = narrowedToFit(font, control, *placement, area)) {
            if (*fitting != control->font()) {
                control->setFont(*fitting);
            }
            return;
        }
    }
    control->setFont(font); // the smallest there is: as much shows as can
}

} // namespace

void fitTexts(QWidget *window)
{
    for (QWidget *control : window->findChildren<QWidget *>()) {
        fitText(control);
    }
}

} // namespace pipirun
