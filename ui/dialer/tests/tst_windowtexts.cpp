// Every text of both windows fits its control and reads against what is
// behind it, under each font set-up a desktop may give and on dark palettes.
#include "form1.h"
#include "frmabout.h"
#include "japanesefonts.h"
#include "readablecolour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace pipirun {

namespace {

constexpr char kIpaFonts[] = "<glob>*/ipafont*</glob><glob>*/ipaexfont*</glob>"
                             "<glob>*/fonts-japanese-*</glob>";
constexpr char kNotoBlack[] = "<glob>*/NotoSansCJK-Black*</glob>";

// The fonts a desktop may have, and what the program should find in them.
struct FontSetUp
{
    const char *name; // as PIPIRUN_FONT_SET_UP gives it
    QByteArray rejectedFonts; // fontconfig globs of fonts the set-up lacks
    const char16_t *textFamily;
    const char16_t *arrowFamily;
    bool themeFontAfterStart; // a platform theme sets its own application font
};

const FontSetUp kFontSetUps[] = {
    // The fonts the package depends on, Noto's beside them: the arrow keeps
    // to the window's face.
    { "ipa", "", u"IPAPGothic", u"IPAPGothic", false },
    // Most other distributions: Noto Sans CJK JP, with or without its heavy
    // weights.
    { "noto-only", kIpaFonts, u"Noto Sans CJK JP", u"Noto Sans CJK JP Black", false },
    { "noto-without-black", QByteArray(kIpaFonts) + kNotoBlack, u"Noto Sans CJK JP",
      u"Noto Sans CJK JP", false },
    { "ipa-without-black", kNotoBlack, u"IPAPGothic", u"IPAPGothic", false },
    // qt6ct and the like.
    { "theme-font", "", u"IPAPGothic", u"IPAPGothic", true },
};

const FontSetUp &fontSetUp()
{
    const QByteArray name = qgetenv("PIPIRUN_FONT_SET_UP");
    for (const FontSetUp &setUp : kFontSetUps) {
        if (name == setUp.name) {
            return setUp;
        }
    }
    return kFontSetUps[0];
}

// The system's fonts less those of the set-up's rejected fonts.
QByteArray fontconfigRejecting(const QByteArray &rejectedFonts)
{
    return R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>)"
        + rejectedFonts + R"(</rejectfont></selectfont>
</fontconfig>
)";
}

// WCAG 2: relative luminance of sRGB, and the contrast ratio of two colours.
double luminance(const QColor &colour)
{
    const auto linear
        = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette paletteOf(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    QPalette palette;
    for (const auto &[role, colour] : roles) {
        palette.setColor(role, colour);
    }
    return palette;
}

// KDE's Breeze Dark colour scheme.
QPalette breezeDark()
{
    return paletteOf({ { QPalette::Window, QColor(0x20, 0x23, 0x26) },
                       { QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc) },
                       { QPalette::Base, QColor(0x14, 0x16, 0x18) },
                       { QPalette::AlternateBase, QColor(0x1d, 0x1f, 0x22) },
                       { QPalette::Text, QColor(0xfc, 0xfc, 0xfc) },
                       { QPalette::Button, QColor(0x29, 0x2c, 0x30) },
                       { QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc) },
                       { QPalette::Highlight, QColor(0x3d, 0xae, 0xe9) },
                       { QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc) },
                       { QPalette::Link, QColor(0x1d, 0x99, 0xf3) },
                       { QPalette::ToolTipBase, QColor(0x29, 0x2c, 0x30) },
                       { QPalette::ToolTipText, QColor(0xfc, 0xfc, 0xfc) } });
}

// qt6ct's "darker" colour scheme as its darker.conf gives it: the active
// colours in the order of QPalette's roles.
QPalette qt6ctDarker()
{
    const QStringList colours
        = u"#ffffff, #424245, #979797, #5e5c5b, #302f2e, #4a4947, #ffffff, #ffffff, #ffffff, "
          u"#3d3d3d, #222020, #e7e4e0, #12608a, #f9f9f9, #0986d3, #a70b06, #5c5b5a, #ffffff, "
          u"#3f3f36, #ffffff"_s.split(u", "_s);
    QPalette palette;
    for (int role = 0; role < colours.size(); ++role) {
        palette.setColor(QPalette::ColorRole(role), QColor(colours[role]));
    }
    return palette;
}

QString withoutAccessKeyMarks(QString text)
{
    return text.replace(QRegularExpression(u"&(.)"_s), u"\\1"_s);
}

struct DrawnText
{
    QString text;
    QRect area; // the control's text area, in the control's coordinates
    QRect ink; // where the glyphs' ink falls, likewise
};

// Where a control draws its text, as Qt lays it out: the line in the text
// area with the control's alignment, the ink from the font's metrics.
std::optional<DrawnText> drawnText(QWidget *control)
{
    QString text;
    QRect area;
    Qt::Alignment alignment;
    if (auto *label = qobject_cast<QLabel *>(control)) {
        text = label->text();
        area = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                              -label->margin());
        alignment = label->alignment();
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        text = withoutAccessKeyMarks(button->text());
        const bool isCheckBox = qobject_cast<QCheckBox *>(button);
        area = button->style()->subElementRect(isCheckBox ? QStyle::SE_CheckBoxContents
                                                          : QStyle::SE_PushButtonContents,
                                               &option, button);
        alignment = isCheckBox ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QFontMetrics metrics = control->fontMetrics();
    const QRect line = control->style()->itemTextRect(metrics, area, alignment, true, text);
    const QRect ink
        = metrics.tightBoundingRect(text).translated(line.left(), line.top() + metrics.ascent());
    return DrawnText { text, area, ink };
}

// The bounding box of the pixels that differ from the corner pixel.
QRect inkOf(const QImage &image)
{
    const QRgb background = image.pixel(0, 0);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

} // namespace

class TestWindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fontsAreTheSetUpsFonts();
    void textsFitTheirControls_data();
    void textsFitTheirControls();
    void arrowIsWhole();
    void lightPaletteShowsTheFormsColours();
    void textsReadOnDarkPalettes_data();
    void textsReadOnDarkPalettes();
    void readableColour_data();
    void readableColour();

private:
    QWidget *control(const QByteArray &window, const QByteArray &name) const
    {
        QWidget *parent = window == "Form1" ? static_cast<QWidget *>(form_.get()) : about_.get();
        auto *found = parent->findChild<QWidget *>(QString::fromLatin1(name));
        Q_ASSERT_X(found, "control", name.constData());
        return found;
    }
    void addTextRows() const;
    void makeLinkHot() const;

    std::unique_ptr<Form1> form_;
    std::unique_ptr<frmAbout> about_;
};

void TestWindowTexts::initTestCase()
{
    QApplication::setStyle(u"Fusion"_s);
}

void TestWindowTexts::init()
{
    // As the program starts: each test's windows meet the theme's font only
    // after they are built.
    pipirun::installJapaneseFonts();
    form_ = std::make_unique<Form1>();
    about_ = std::make_unique<frmAbout>(form_.get());
    form_->show();
    about_->show();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    // As qt6ct does once the event loop runs; the widgets hear of it through
    // posted events.
    if (fontSetUp().themeFontAfterStart) {
        const QFont themeFont(u"DejaVu Sans"_s, 12);
        QApplication::setFont(themeFont);
        QGuiApplication::setFont(themeFont);
        QCoreApplication::processEvents();
    }
}

void TestWindowTexts::cleanup()
{
    about_.reset();
    form_.reset();
    QApplication::setPalette(QPalette());
}

void TestWindowTexts::fontsAreTheSetUpsFonts()
{
    const FontSetUp &setUp = fontSetUp();
    QCOMPARE(QFontInfo(control("Form1", "Label3")->font()).family(),
             QString::fromUtf16(setUp.textFamily));
    QCOMPARE(QFontInfo(control("frmAbout", "lblDescription")->font()).family(),
             QString::fromUtf16(setUp.textFamily));
    QCOMPARE(QFontInfo(control("Form1", "Label5")->font()).family(),
             QString::fromUtf16(setUp.arrowFamily));
    if (setUp.themeFontAfterStart) {
        QCOMPARE(QApplication::font().family(), u"DejaVu Sans"_s);
    }
}

void TestWindowTexts::addTextRows() const
{
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<QByteArray>("name");
    for (const char *name :
         { "Label3", "Command2", "lblMssge", "Label1", "Label2", "Command1", "Check1", "Check2",
           "Label5", "Label4", "Command3", "Command4", "Command8" }) {
        QTest::addRow("Form1 %s", name) << "Form1"_ba << QByteArray(name);
    }
    for (const char *name : { "lblTitle", "lblVersion", "cmdOK", "Label1", "lblDescription" }) {
        QTest::addRow("frmAbout %s", name) << "frmAbout"_ba << QByteArray(name);
    }
}

void TestWindowTexts::textsFitTheirControls_data()
{
    addTextRows();
}

void TestWindowTexts::textsFitTheirControls()
{
    QFETCH(QByteArray, window);
    QFETCH(QByteArray, name);
    QWidget *target = control(window, name);
    const std::optional<DrawnText> drawn = drawnText(target);
    QVERIFY(drawn);
    const QString where = u"%1 ink %2,%3 %4x%5 in %6,%7 %8x%9, font %10 %11 px"_s.arg(
        drawn->text, QString::number(drawn->ink.x()), QString::number(drawn->ink.y()),
        QString::number(drawn->ink.width()), QString::number(drawn->ink.height()),
        QString::number(drawn->area.x()), QString::number(drawn->area.y()),
        QString::number(drawn->area.width()), QString::number(drawn->area.height()),
        QFontInfo(target->font()).family(), QString::number(QFontInfo(target->font()).pixelSize()));
    QVERIFY2(drawn->area.contains(drawn->ink), qPrintable(where));

    // Nor may it run under a neighbour.
    const QRect inkInParent = drawn->ink.translated(target->pos());
    for (QWidget *sibling :
         target->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (sibling != target && !sibling->isWindow()) {
            QVERIFY2(!sibling->geometry().intersects(inkInParent),
                     qPrintable(where + u" runs under "_s + sibling->objectName()));
        }
    }
}

void TestWindowTexts::arrowIsWhole()
{
    auto *arrow = qobject_cast<QLabel *>(control("Form1", "Label5"));
    const QImage shown = arrow->grab().toImage();
    const QRect shownInk = inkOf(shown);

    // The same glyph with room all round.
    QImage free(200, 200, QImage::Format_RGB32);
    free.fill(shown.pixel(0, 0));
    QPainter painter(&free);
    painter.setFont(arrow->font());
    painter.setPen(arrow->palette().color(QPalette::WindowText));
    painter.drawText(free.rect(), Qt::AlignCenter, u"↓"_s);
    painter.end();
    const QRect freeInk = inkOf(free);

    QVERIFY(!freeInk.isEmpty());
    const QString sizes = u"shown %1x%2 at %3,%4 of %5x%6, whole %7x%8"_s.arg(
        QString::number(shownInk.width()), QString::number(shownInk.height()),
        QString::number(shownInk.x()), QString::number(shownInk.y()),
        QString::number(shown.width()), QString::number(shown.height()),
        QString::number(freeInk.width()), QString::number(freeInk.height()));
    // Across, the glyph may sit on a fraction of a pixel, and its
    // anti-aliasing then spreads one pixel further; down, baselines are whole
    // pixels.
    QVERIFY2(std::abs(shownInk.width() - freeInk.width()) <= 1, qPrintable(sizes));
    QCOMPARE(shownInk.height(), freeInk.height());
}

void TestWindowTexts::makeLinkHot() const
{
    QWidget *banner = control("frmAbout", "Image1");
    const QPointF centre = QRectF(banner->rect()).center();
    QMouseEvent move(QEvent::MouseMove, centre, banner->mapToGlobal(centre), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(banner, &move);
}

void TestWindowTexts::lightPaletteShowsTheFormsColours()
{
    const auto textColour = [this](const char *window, const char *name) {
        return control(window, name)->palette().color(QPalette::WindowText);
    };
    QCOMPARE(textColour("Form1", "Label5"), QColor(0, 0, 255));
    QCOMPARE(textColour("frmAbout", "lblDescription"), QColor(0, 0, 0));
    QCOMPARE(textColour("frmAbout", "Label1"), QColor(0, 0, 0));
    makeLinkHot();
    QCOMPARE(textColour("frmAbout", "Label1"), QColor(0, 0, 255));
}

void TestWindowTexts::textsReadOnDarkPalettes_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("beforeTheWindows");
    QTest::addColumn<bool>("linkHot");
    QTest::newRow("Breeze Dark, set after") << breezeDark() << false << false;
    QTest::newRow("Breeze Dark, set before") << breezeDark() << true << false;
    QTest::newRow("Breeze Dark, link hot") << breezeDark() << false << true;
    QTest::newRow("qt6ct darker, set after") << qt6ctDarker() << false << false;
    QTest::newRow("qt6ct darker, link hot") << qt6ctDarker() << false << true;
}

void TestWindowTexts::textsReadOnDarkPalettes()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, beforeTheWindows);
    QFETCH(bool, linkHot);
    if (beforeTheWindows) {
        cleanup();
        QApplication::setPalette(palette);
        init();
    } else {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }
    if (linkHot) {
        makeLinkHot();
    }
    for (const QWidget *window :
         { static_cast<QWidget *>(form_.get()), static_cast<QWidget *>(about_.get()) }) {
        QCOMPARE(window->palette().color(QPalette::Window), palette.color(QPalette::Window));
    }

    struct Text
    {
        const char *window;
        const char *name;
        QPalette::ColorRole foreground;
        QPalette::ColorRole background;
    };
    const Text texts[] = {
        { "Form1", "Label3", QPalette::WindowText, QPalette::Window },
        { "Form1", "Text3", QPalette::Text, QPalette::Base },
        { "Form1", "Command2", QPalette::ButtonText, QPalette::Button },
        { "Form1", "lblMssge", QPalette::WindowText, QPalette::Window },
        { "Form1", "Label1", QPalette::WindowText, QPalette::Window },
        { "Form1", "Text1", QPalette::Text, QPalette::Base },
        { "Form1", "Label2", QPalette::WindowText, QPalette::Window },
        { "Form1", "Text2", QPalette::Text, QPalette::Base },
        { "Form1", "Text", QPalette::Text, QPalette::Base },
        { "Form1", "Command1", QPalette::ButtonText, QPalette::Button },
        { "Form1", "Check1", QPalette::WindowText, QPalette::Window },
        { "Form1", "Check2", QPalette::WindowText, QPalette::Window },
        { "Form1", "Label5", QPalette::WindowText, QPalette::Window },
        { "Form1", "Label4", QPalette::WindowText, QPalette::Window },
        { "Form1", "Text4", QPalette::Text, QPalette::Base },
        { "Form1", "Command3", QPalette::ButtonText, QPalette::Button },
        { "Form1", "Command4", QPalette::ButtonText, QPalette::Button },
        { "Form1", "Command8", QPalette::ButtonText, QPalette::Button },
        { "Form1", "Command5", QPalette::ButtonText, QPalette::Button },
        { "Form1", "Command6", QPalette::ButtonText, QPalette::Button },
        { "Form1", "Command7", QPalette::ButtonText, QPalette::Button },
        { "frmAbout", "lblTitle", QPalette::WindowText, QPalette::Window },
        { "frmAbout", "lblVersion", QPalette::WindowText, QPalette::Window },
        { "frmAbout", "cmdOK", QPalette::ButtonText, QPalette::Button },
        { "frmAbout", "Label1", QPalette::WindowText, QPalette::Window },
        { "frmAbout", "lblDescription", QPalette::WindowText, QPalette::Window },
    };
    for (const Text &text : texts) {
        QWidget *target = control(text.window, text.name);
        // Labels and check boxes draw no background: behind them is their
        // parent's window colour.
        const QWidget *behind
            = text.background == QPalette::Window ? target->parentWidget() : target;
        const QColor foreground = target->palette().color(text.foreground);
        const QColor background = behind->palette().color(text.background);
        const double ratio = contrast(foreground, background);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(u"%1 %2: %3 on %4 is %5 : 1"_s.arg(
                     QLatin1String(text.window), QLatin1String(text.name), foreground.name(),
                     background.name(), QString::number(ratio, 'f', 2))));
    }
}

void TestWindowTexts::readableColour_data()
{
    QTest::addColumn<QColor>("wanted");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected"); // invalid: any colour that reads

    // Colours that already read stay as they are.
    QTest::newRow("black on Fusion's window")
        << QColor(0, 0, 0) << QColor(0xef, 0xef, 0xef) << QColor(0, 0, 0);
    QTest::newRow("blue on white")
        << QColor(0, 0, 255) << QColor(255, 255, 255) << QColor(0, 0, 255);
    QTest::newRow("blue on Breeze's light window")
        << QColor(0, 0, 255) << QColor(0xef, 0xf0, 0xf1) << QColor(0, 0, 255);
    QTest::newRow("blue on Breeze Dark")
        << QColor(0, 0, 255) << QColor(0x20, 0x23, 0x26) << QColor();
    QTest::newRow("black on qt6ct darker")
        << QColor(0, 0, 0) << QColor(0x42, 0x42, 0x45) << QColor();
    QTest::newRow("white on a light grey")
        << QColor(255, 255, 255) << QColor(0xdd, 0xdd, 0xdd) << QColor();
    QTest::newRow("grey on a mid grey")
        << QColor(0x80, 0x80, 0x80) << QColor(0x77, 0x77, 0x77) << QColor();
}

void TestWindowTexts::readableColour()
{
    QFETCH(QColor, wanted);
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    const QColor readable = pipirun::readableOn(wanted, background);
    if (expected.isValid()) {
        QCOMPARE(readable, expected);
    }
    QVERIFY2(contrast(readable, background) >= 4.5, qPrintable(readable.name()));
    // A blue that had to lighten is still a blue.
    if (wanted == QColor(0, 0, 255)) {
        QVERIFY2(readable.blue() > readable.red() + 40, qPrintable(readable.name()));
    }
    // WCAG's own figures for the ratio itself.
    QCOMPARE(std::round(pipirun::contrastRatio(Qt::black, Qt::white) * 100) / 100, 21.0);
    QCOMPARE(std::round(pipirun::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) * 100) / 100,
             4.48);
}

} // namespace pipirun

int main(int argc, char *argv[])
{
    // The private font configuration must be in place before the first
    // font is looked up.
    QTemporaryDir fontconfigFolder;
    if (!pipirun::fontSetUp().rejectedFonts.isEmpty()) {
        const QString file = fontconfigFolder.filePath(u"fonts.conf"_s);
        QFile conf(file);
        if (!fontconfigFolder.isValid() || !conf.open(QIODevice::WriteOnly)
            || conf.write(pipirun::fontconfigRejecting(pipirun::fontSetUp().rejectedFonts)) < 0) {
            qCritical("cannot write the private font configuration");
            return 1;
        }
        conf.close();
        qputenv("FONTCONFIG_FILE", QFile::encodeName(file));
    }
    QApplication app(argc, argv);
    pipirun::TestWindowTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowtexts.moc"
