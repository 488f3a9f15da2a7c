#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace pipirun {

namespace {

using namespace Qt::StringLiterals;

enum class QtValue {
    None,
    Next, // the next argument, if there is one
    Following, // the next argument; without one the option is not Qt's
    FollowingOrJoined, // the same, or -name=VALUE
};

struct QtOption
{
    QLatin1StringView name;
    QtValue value;
};

// What QGuiApplication, QApplication and the X11 platform of Qt 6 take (as 6.4
// does on Linux); -qmljsdebugger is QCoreApplication's own.
constexpr QtOption kQtWindowOptions[] = {
    { "platform"_L1, QtValue::Next },
    { "platformpluginpath"_L1, QtValue::Next },
    { "platformtheme"_L1, QtValue::Next },
    { "plugin"_L1, QtValue::Next },
    { "qwindowgeometry"_L1, QtValue::Next },
    { "qwindowicon"_L1, QtValue::Next },
    { "qwindowtitle"_L1, QtValue::Next },
    { "reverse"_L1, QtValue::None },
    { "session"_L1, QtValue::Following },
    { "qmljsdebugger"_L1, QtValue::FollowingOrJoined },
    { "style"_L1, QtValue::FollowingOrJoined },
    { "stylesheet"_L1, QtValue::FollowingOrJoined },
    { "widgetcount"_L1, QtValue::None },
    { "display"_L1, QtValue::Following },
    { "geometry"_L1, QtValue::Next },
    { "title"_L1, QtValue::Next },
    { "icon"_L1, QtValue::Next },
    { "name"_L1, QtValue::Following },
    { "visual"_L1, QtValue::Following },
    { "nograb"_L1, QtValue::None },
    { "dograb"_L1, QtValue::None },
};

// Qt reads "--name" as "-name".
QStringView qtOptionName(QStringView argument)
{
    if (argument.startsWith(u"--")) {
        return argument.sliced(2);
    }
    if (argument.startsWith(u'-')) {
        return argument.sliced(1);
    }
    return {};
}

} // namespace

void answerCommandLineWithoutWindows(QCommandLineParser &parser, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    arguments = withoutQtWindowOptions(arguments);
    if (parser.parse(arguments) && !parser.isSet(u"help"_s) && !parser.isSet(u"version"_s)) {
        return;
    }
    // The usage names the program as the application's arguments give it.
    const QCoreApplication app(argc, argv);
    parser.process(arguments);
}

QStringList withoutQtWindowOptions(const QStringList &arguments)
{
    QStringList kept = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QStringView name = qtOptionName(arguments.at(i));
        const qsizetype equals = name.indexOf(u'=');
        const bool joined = equals >= 0;
        if (joined) {
            name.truncate(equals);
        }
        const bool last = i + 1 == arguments.size();
        const auto isQtOption = [&](const QtOption &option) {
            if (name != option.name) {
                return false;
            }
            switch (option.value) {
            case QtValue::None:
            case QtValue::Next:
                return !joined;
            case QtValue::Following:
                return !joined && !last;
            case QtValue::FollowingOrJoined:
                return joined || !last;
            }
            return false;
        };
        const auto option = std::ranges::find_if(kQtWindowOptions, isQtOption);
        if (option == std::end(kQtWindowOptions)) {
            kept.append(arguments.at(i));
        } else if (!joined && option->value != QtValue::None) {
            ++i;
        }
    }
    return kept;
}

} // namespace pipirun
