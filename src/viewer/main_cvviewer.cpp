#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("CvViewer"));
    w.resize(640, 420);
    w.show();
    return app.exec();
}
