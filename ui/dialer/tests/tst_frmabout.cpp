#include "appversion.h"
#include "form1.h"
#include "frmabout.h"
#include "japanesefonts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace pipirun {

using namespace Qt::StringLiterals;

// Stands in for the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestFrmAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void textsAfterLoad();
    void fixedDialog();
    void linkLook_data();
    void linkLook();
    void leftClickOpensTheAddress_data();
    void leftClickOpensTheAddress();
    void otherButtonsCopyTheAddress_data();
    void otherButtonsCopyTheAddress();
    void addressIsReadAtTheTimeOfTheClick();
    void iconClickDoesNothing();
    void closingReturnsToTheMainWindow_data();
    void closingReturnsToTheMainWindow();

private:
    QWidget *widget(const QByteArray &name) const
    {
        if (name == "frmAbout") {
            return about_.get();
        }
        auto *found = about_->findChild<QWidget *>(QString::fromLatin1(name));
        Q_ASSERT_X(found, "widget", name.constData());
        return found;
    }
    QLabel *addressLabel() const { return about_->findChild<QLabel *>(u"Label1"_s); }
    bool linkIsHot() const;
    bool linkIsIdle() const;

    UrlCatcher browser_;
    std::unique_ptr<frmAbout> about_;
};

void TestFrmAbout::initTestCase()
{
    pipirun::installJapaneseFonts();
    QDesktopServices::setUrlHandler(u"http"_s, &browser_, "open");
    QDesktopServices::setUrlHandler(u"https"_s, &browser_, "open");
}

void TestFrmAbout::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QDesktopServices::unsetUrlHandler(u"https"_s);
}

void TestFrmAbout::init()
{
    browser_.opened.clear();
    QApplication::clipboard()->setText(u"before"_s);
    about_ = std::make_unique<frmAbout>();
    about_->show();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
}

void TestFrmAbout::cleanup()
{
    about_.reset();
}

bool TestFrmAbout::linkIsHot() const
{
    return addressLabel()->font().underline()
        && addressLabel()->palette().color(QPalette::WindowText) == QColor(0, 0, 255);
}

bool TestFrmAbout::linkIsIdle() const
{
    return !addressLabel()->font().underline()
        && addressLabel()->palette().color(QPalette::WindowText) == QColor(0, 0, 0);
}

void TestFrmAbout::textsAfterLoad()
{
    QCOMPARE(about_->windowTitle(), u"Pipirunのﾊﾞｰｼﾞｮﾝ情報"_s);
    QCOMPARE(qobject_cast<QLabel *>(widget("lblVersion"))->text(), u"Ver 1.0.10"_s);
    QCOMPARE(qobject_cast<QLabel *>(widget("lblTitle"))->text(), u"Pipirun"_s);
    QCOMPARE(qobject_cast<QLabel *>(widget("lblDescription"))->text(),
             QString::fromUtf8(pipirun::kCopyrightLine));
    QCOMPARE(addressLabel()->text(), QString::fromUtf8(pipirun::kMakerAddress));
    QVERIFY(!qobject_cast<QLabel *>(widget("Image1"))->pixmap().isNull());
    QCOMPARE(qobject_cast<QLabel *>(widget("picIcon"))->pixmap().size(), QSize(32, 32));
    QVERIFY(linkIsIdle());
    QCOMPARE(QApplication::focusWidget(), widget("cmdOK"));

    const QString linkTip = u"作者のHPへジャンプ（右クリックでURLをコピー）"_s;
    QCOMPARE(widget("Image1")->toolTip(), linkTip);
    QCOMPARE(widget("Label1")->toolTip(), linkTip);
    auto *ok = qobject_cast<QPushButton *>(widget("cmdOK"));
    QCOMPARE(ok->text(), u"&OK"_s);
    QCOMPARE(ok->toolTip(), u"前の画面に戻る"_s);
}

void TestFrmAbout::fixedDialog()
{
    QCOMPARE(about_->size(), QSize(291, 170));
    QCOMPARE(about_->minimumSize(), about_->maximumSize());
    const Qt::WindowFlags flags = about_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void TestFrmAbout::linkLook_data()
{
    QTest::addColumn<QByteArrayList>("moves");
    QTest::addColumn<bool>("hot");

    QTest::newRow("banner") << QByteArrayList { "Image1" } << true;
    QTest::newRow("address") << QByteArrayList { "Label1" } << true;
    QTest::newRow("banner, background") << QByteArrayList { "Image1", "frmAbout" } << false;
    QTest::newRow("banner, frame") << QByteArrayList { "Image1", "Frame1" } << false;
    QTest::newRow("banner, version") << QByteArrayList { "Image1", "lblVersion" } << false;
    QTest::newRow("banner, copyright") << QByteArrayList { "Image1", "lblDescription" } << false;
    QTest::newRow("banner, OK") << QByteArrayList { "Image1", "cmdOK" } << false;
    QTest::newRow("banner, title") << QByteArrayList { "Image1", "lblTitle" } << true;
    QTest::newRow("address, icon") << QByteArrayList { "Label1", "picIcon" } << true;
    QTest::newRow("title alone stays idle") << QByteArrayList { "lblTitle" } << false;
    QTest::newRow("hot, idle, hot") << QByteArrayList { "Label1", "frmAbout", "Image1" } << true;
}

void TestFrmAbout::linkLook()
{
    QFETCH(QByteArrayList, moves);
    QFETCH(bool, hot);
    for (const QByteArray &name : moves) {
        QWidget *target = widget(name);
        // The dialog and the frame are moved over where no control covers them.
        const QPoint point = name == "frmAbout" ? QPoint(2, 160)
            : name == "Frame1"                  ? QPoint(4, 45)
                                                : target->rect().center();
        QTest::mouseMove(target, point);
    }
    QVERIFY(hot ? linkIsHot() : linkIsIdle());
}

void TestFrmAbout::leftClickOpensTheAddress_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::newRow("banner") << "Image1"_ba;
    QTest::newRow("address") << "Label1"_ba;
}

void TestFrmAbout::leftClickOpensTheAddress()
{
    QFETCH(QByteArray, link);
    QTest::mouseClick(widget(link), Qt::LeftButton);
    QCOMPARE(browser_.opened, QList<QUrl> { QUrl(QString::fromUtf8(pipirun::kMakerAddress)) });
    QCOMPARE(QApplication::clipboard()->text(), u"before"_s);
}

void TestFrmAbout::otherButtonsCopyTheAddress_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("banner, right") << "Image1"_ba << Qt::RightButton;
    QTest::newRow("banner, middle") << "Image1"_ba << Qt::MiddleButton;
    QTest::newRow("address, right") << "Label1"_ba << Qt::RightButton;
    QTest::newRow("address, middle") << "Label1"_ba << Qt::MiddleButton;
}

void TestFrmAbout::otherButtonsCopyTheAddress()
{
    QFETCH(QByteArray, link);
    QFETCH(Qt::MouseButton, button);
    QTest::mouseClick(widget(link), button);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(pipirun::kMakerAddress));
    QVERIFY(browser_.opened.isEmpty());
}

void TestFrmAbout::addressIsReadAtTheTimeOfTheClick()
{
    addressLabel()->setText(u"https://example.net/other"_s);
    QTest::mouseClick(widget("Image1"), Qt::LeftButton);
    QTest::mouseClick(widget("Image1"), Qt::RightButton);
    QCOMPARE(browser_.opened, QList<QUrl> { QUrl(u"https://example.net/other"_s) });
    QCOMPARE(QApplication::clipboard()->text(), u"https://example.net/other"_s);
}

void TestFrmAbout::iconClickDoesNothing()
{
    for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton }) {
        QTest::mouseClick(widget("picIcon"), button);
    }
    QVERIFY(browser_.opened.isEmpty());
    QCOMPARE(QApplication::clipboard()->text(), u"before"_s);
    QVERIFY(about_->isVisible());
}

void TestFrmAbout::closingReturnsToTheMainWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << u"Esc"_s;
    QTest::newRow("Enter on OK") << u"Enter"_s;
    QTest::newRow("OK clicked") << u"click"_s;
    QTest::newRow("close box") << u"close"_s;
}

void TestFrmAbout::closingReturnsToTheMainWindow()
{
    QFETCH(QString, how);
    about_.reset();
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy ended(&window, &Form1::endRequested);

    QString title;
    QTimer::singleShot(0, this, [&] {
        QWidget *about = QApplication::activeModalWidget();
        QVERIFY(about);
        title = about->windowTitle();
        auto *ok = about->findChild<QPushButton *>(u"cmdOK"_s);
        if (how == u"Esc") {
            QTest::keyClick(about, Qt::Key_Escape);
        } else if (how == u"Enter") {
            QTest::keyClick(ok, Qt::Key_Return);
        } else if (how == u"click") {
            QTest::mouseClick(ok, Qt::LeftButton);
        } else {
            about->close();
        }
    });
    QTest::mouseClick(window.findChild<QPushButton *>(u"Command8"_s), Qt::LeftButton);

    QCOMPARE(title, u"Pipirunのﾊﾞｰｼﾞｮﾝ情報"_s);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window.isVisible());
    QCOMPARE(ended.count(), 0);
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestFrmAbout)
#include "tst_frmabout.moc"
