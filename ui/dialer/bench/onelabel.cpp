// The peer of the windows' start: the least a Qt Widgets program shows.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Pipirun"));
    label.show();
    return app.exec();
}
