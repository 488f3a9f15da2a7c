// The windows' account: the Secret Service is asked on a worker thread, so that one slow to
// answer never holds the window up; nothing stored, and the user is asked; what was typed is
// kept once a registrar takes it, and a kept password a registrar refuses is forgotten.
#include "windowaccount.h"

#include <QApplication>
#include <QInputDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <fstream>
#include <future>
#include <map>
#include <mutex>

Q_DECLARE_METATYPE(std::optional<pipirun::sip::Account>)

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

constexpr char kAddress[] = "sip:2000@pipirun.test";

// A Secret Service in memory, called from the loader's workers.
class FakeSecretService
{
public:
    SecretAccess access()
    {
        return {
            .lookUp =
                [this](const std::string &address) {
                    const std::lock_guard lock(mutex_);
                    return SecretResult { password(address), {} };
                },
            .store =
                [this](const std::string &address, const std::string &password) {
                    const std::lock_guard lock(mutex_);
                    passwords_[address] = password;
                    ++writes_;
                    return std::string();
                },
            .clear =
                [this](const std::string &address) {
                    const std::lock_guard lock(mutex_);
                    passwords_.erase(address);
                    ++writes_;
                    return std::string();
                },
        };
    }

    void keep(const std::string &address, const std::string &password)
    {
        const std::lock_guard lock(mutex_);
        passwords_[address] = password;
    }
    std::optional<std::string> kept(const std::string &address)
    {
        const std::lock_guard lock(mutex_);
        return password(address);
    }
    int writes() // stores and clears
    {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    std::optional<std::string> password(const std::string &address) const
    {
        const auto found = passwords_.find(address);
        return found == passwords_.end() ? std::nullopt : std::optional(found->second);
    }

    std::mutex mutex_;
    std::map<std::string, std::string> passwords_;
    int writes_ = 0;
};

// Answers the modal password dialog from within its loop, with `text` or by cancelling.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(std::optional<QString> text)
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, text] {
            if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                ++asked_;
                dialog->setTextValue(text.value_or(QString()));
                text ? dialog->accept() : dialog->reject();
            }
        });
        poll_.start(20);
    }

    int asked() const { return asked_; }

private:
    QTimer poll_;
    int asked_ = 0;
};

} // namespace

class TestWindowAccount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void slowSecretServiceLeavesTheWindowFree();
    void passwordNotStoredIsAskedFor();
    void registrarsAnswerDecidesWhatIsKept();
    void accountsThatNeedNoLookup();
    void pagerPorts();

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
        FakeSecretService service;
        pipirun::WindowAccountLoader loader(&window, service.access());
        QSignalSpy finished(&loader, &pipirun::WindowAccountLoader::finished);
        const DialogAnswerer answerer(given ? std::optional(u"typed-secret"_s) : std::nullopt);
        loader.load();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(answerer.asked(), 1);
        const auto account = finished.first().first().value<std::optional<pipirun::sip::Account>>();
        if (!given) {
            QVERIFY(!account);
            QCOMPARE(finished.first().last().toString(), u"パスワードが入力されませんでした"_s);
            continue;
        }
        QVERIFY(account);
        QCOMPARE(account->password, "typed-secret");
        // Not before a registrar has seen it.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(service.writes(), 0);
    }
}

// The registrar's first answer (a SIP status, 0 for none) to a password typed or kept, then
// the next load: a typo is never kept for good, nor a time-out taken for a refusal.
void TestWindowAccount::registrarsAnswerDecidesWhatIsKept()
{
    const struct
    {
        const char *name;
        bool keptBefore; // else typed
        int status;
        int writes;
        std::optional<std::string> keptAfter;
        bool askedAgain;
    } cases[] = {
        { "typed, taken", false, 200, 1, "typed-secret", false },
        { "typed, refused", false, 401, 0, std::nullopt, true },
        { "typed, no answer", false, 0, 0, std::nullopt, true },
        { "kept, taken", true, 200, 0, "kept-secret", false },
        { "kept, refused", true, 401, 1, std::nullopt, true },
        { "kept, forbidden", true, 403, 1, std::nullopt, true },
        { "kept, refused by the proxy", true, 407, 1, std::nullopt, true },
        { "kept, no answer", true, 0, 0, "kept-secret", false },
        { "kept, not found", true, 404, 0, "kept-secret", false },
    };
    for (const auto &c : cases) {
        FakeSecretService service;
        if (c.keptBefore) {
            service.keep(kAddress, "kept-secret");
        }
        const DialogAnswerer answerer(u"typed-secret"_s);
        // The password the account came with; empty when none came.
        const auto load = [](pipirun::WindowAccountLoader &loader) {
            QSignalSpy finished(&loader, &pipirun::WindowAccountLoader::finished);
            loader.load();
            if (!QTest::qWaitFor([&finished] { return finished.count() == 1; }, 10000)) {
                return std::string();
            }
            const auto account
                = finished.first().first().value<std::optional<pipirun::sip::Account>>();
            return account ? account->password : std::string();
        };
        QWidget window;
        pipirun::WindowAccountLoader loader(&window, service.access());
        QCOMPARE(load(loader), c.keptBefore ? "kept-secret" : "typed-secret");
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY2(service.writes() == 0, c.name);
        // Answered twice, as a second call's registration would be: still written once.
        loader.registrationAnswered(c.status);
        loader.registrationAnswered(c.status);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY2(service.writes() == c.writes, c.name);
        QVERIFY2(service.kept(kAddress) == c.keptAfter, c.name);

        const int askedBefore = answerer.asked();
        pipirun::WindowAccountLoader nextStart(&window, service.access());
        QCOMPARE(load(nextStart), c.keptAfter.value_or("typed-secret"));
        QVERIFY2(answerer.asked() - askedBefore == (c.askedAgain ? 1 : 0), c.name);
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

// The pager's port as the command line or the settings give it: a port, or nothing, never
// another port nor a silent 0.
void TestWindowAccount::pagerPorts()
{
    const struct
    {
        QVariant setting; // invalid: none set
        std::optional<std::uint16_t> port;
    } cases[] = {
        { QVariant(), 0 },
        { u"5060"_s, 5060 },
        { 0, 0 },
        { 65535, 65535 },
        { 65536, std::nullopt }, // not 0, as a 16-bit cast made it
        { 70000, std::nullopt }, // not 4464
        { -1, std::nullopt },
        { u"5O60"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"5060 5061"_s, std::nullopt },
    };
    for (const auto &c : cases) {
        QSettings settings(u"Pipirun"_s, u"sip"_s);
        if (c.setting.isValid()) {
            settings.setValue(u"pagerPort"_s, c.setting);
        } else {
            settings.remove(u"pagerPort"_s);
        }
        settings.sync();
        QCOMPARE(pipirun::windowPagerPort(), c.port);
        if (c.setting.isValid()) {
            QCOMPARE(pipirun::sipPortNumber(c.setting.toString()), c.port);
        }
    }
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestWindowAccount)
#include "tst_windowaccount.moc"
