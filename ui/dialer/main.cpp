#include "pipirunapp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    pipirun::answerPipirunCommandLine(argc, argv);
    QApplication app(argc, argv);
    return pipirun::runPipirun(app);
}
