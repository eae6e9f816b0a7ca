#include "viewer/DiscRuntime.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    // Started from a disc, the Qt plugins come from the runtime folder
    // beside the program.
    disctools::prepareRuntime(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Cvrj"));
    w.resize(520, 360);
    w.show();
    return app.exec();
}
