// The windows' account: the Secret Service is asked on a worker thread, so that one slow to
// answer never holds the window up; nothing stored, and the user is asked and it is kept.
#include "windowaccount.h"

#include <QApplication>
#include <QInputDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <future>
#include <mutex>

Q_DECLARE_METATYPE(std::optional<pipirun::sip::Account>)

namespace pipirun {

using namespace Qt::StringLiterals;

class TestWindowAccount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void slowSecretServiceLeavesTheWindowFree();
    void passwordNotStoredIsAskedFor();
    void accountsThatNeedNoLookup();

private:
    // An account file without a password file, chosen in the settings.
    void chooseAccount(const QString &text);

    QTemporaryDir folder_;
};

void TestWindowAccount::init()
{
    qputenv("XDG_CONFIG_HOME", folder_.path().toUtf8());
    chooseAccount(u"registrar = 127.0.0.1:5060\nuser = 2000\ndomain = pipirun.test\n"_s);
}

void TestWindowAccount::chooseAccount(const QString &text)
{
    const QString path = folder_.filePath(u"office.conf"_s);
    std::ofstream(path.toStdString()) << text.toStdString();
    QSettings(u"Pipirun"_s, u"sip"_s).setValue(u"account"_s, text.isEmpty() ? QString() : path);
}

void TestWindowAccount::slowSecretServiceLeavesTheWindowFree()
{
    QWidget window;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    pipirun::SecretAccess secrets;
    // Bounded, so that a lookup made on the window's thread fails the test, not hangs it.
    secrets.lookUp = [answered](const std::string &address) {
        answered.wait_for(std::chrono::seconds(10));
        return pipirun::SecretResult { "stored-for-" + address, {} };
    };
    pipirun::WindowAccountLoader loader(&window, secrets);
    QSignalSpy finished(&loader, &pipirun::WindowAccountLoader::finished);
    loader.load();
    QVERIFY(loader.isLoading());
    // The window's events go on while the service has not answered.
    bool ticked = false;
    QTimer::singleShot(50, this, [&ticked] { ticked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ticked, 10000);
    QCOMPARE(finished.count(), 0);
    answer.set_value();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    const auto account = finished.first().first().value<std::optional<pipirun::sip::Account>>();
    QVERIFY(account);
    QCOMPARE(account->password, "stored-for-sip:2000@pipirun.test");
    QVERIFY(!loader.isLoading());
}

void TestWindowAccount::passwordNotStoredIsAskedFor()
{
    for (const bool given : { true, false }) {
        QWidget window;
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> stored;
        pipirun::SecretAccess secrets;
        secrets.lookUp = [](const std::string &) { return pipirun::SecretResult {}; };
        secrets.store = [&](const std::string &address, const std::string &password) {
            const std::lock_guard lock(mutex);
            stored.emplace_back(address, password);
            return std::string();
        };
        pipirun::WindowAccountLoader loader(&window, secrets);
        QSignalSpy finished(&loader, &pipirun::WindowAccountLoader::finished);
        // The dialog is modal: it is answered from within its own loop.
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [given] {
            if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                dialog->setTextValue(u"typed-secret"_s);
                given ? dialog->accept() : dialog->reject();
            }
        });
        answerer.start(20);
        loader.load();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const auto account = finished.first().first().value<std::optional<pipirun::sip::Account>>();
        if (!given) {
            QVERIFY(!account);
            QCOMPARE(finished.first().last().toString(), u"パスワードが入力されませんでした"_s);
            continue;
        }
        QVERIFY(account);
        QCOMPARE(account->password, "typed-secret");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::lock_guard lock(mutex);
                return !stored.empty();
            }(),
            10000);
        const std::lock_guard lock(mutex);
        QCOMPARE(stored.front().first, "sip:2000@pipirun.test");
        QCOMPARE(stored.front().second, "typed-secret");
    }
}

// None set up, one that cannot be read, one with its own password file: no lookup, and the
// answer still comes after load() has returned.
void TestWindowAccount::accountsThatNeedNoLookup()
{
    const std::string passwordFile = folder_.filePath(u"office.password"_s).toStdString();
    std::ofstream(passwordFile) << "from-the-file\n";
    std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read);
    const struct
    {
        QString accountFile; // empty: none set up
        std::string password; // empty: no account comes
        QString problem;
    } cases[] = {
        { {}, {}, {} },
        { u"registrar = 127.0.0.1\npassword = in-the-clear\n"_s, {}, u"password"_s },
        { u"registrar = 127.0.0.1:5060\nuser = 2000\npassword-file = office.password\n"_s,
          "from-the-file",
          {} },
    };
    for (const auto &c : cases) {
        chooseAccount(c.accountFile);
        QWidget window;
        bool lookedUp = false;
        pipirun::SecretAccess secrets;
        secrets.lookUp = [&lookedUp](const std::string &) {
            lookedUp = true;
            return pipirun::SecretResult {};
        };
        pipirun::WindowAccountLoader loader(&window, secrets);
        QSignalSpy finished(&loader, &pipirun::WindowAccountLoader::finished);
        loader.load();
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const auto account = finished.first().first().value<std::optional<pipirun::sip::Account>>();
        QCOMPARE(account ? account->password : std::string(), c.password);
        QVERIFY2(finished.first().last().toString().contains(c.problem),
                 qPrintable(finished.first().last().toString()));
        QCOMPARE(finished.first().last().toString().isEmpty(), c.problem.isEmpty());
        QVERIFY(!lookedUp);
    }
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestWindowAccount)
#include "tst_windowaccount.moc"
