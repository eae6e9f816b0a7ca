#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Cvrj"));
    w.resize(520, 360);
    w.show();
    return app.exec();
}
