// The peer of the windows' start: the least a Qt Widgets program shows. With
// --japanese its label is Japanese, in the gothic the windows use, so that
// the fonts any Japanese window needs are counted on both sides.
#include <QApplication>
#include <QLabel>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool japanese = argc > 1 && std::strcmp(argv[1], "--japanese") == 0;
    if (japanese) {
        QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 9));
    }
    QLabel label(japanese ? QStringLiteral("ピピルン") : QStringLiteral("Pipirun"));
    label.show();
    return app.exec();
}
