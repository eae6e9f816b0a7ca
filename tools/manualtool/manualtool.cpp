// Renders the manual (Markdown, every backslash its own character) into the
// PDF the program ships as bin/help.pdf. Run by the build:
// manualtool <manual.md> <help.pdf>
#include "ManualDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    // The build machine may have no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: manualtool <manual.md> <help.pdf>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "manualtool: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());
    in.close();

    QTextDocument doc;
    manualdoc::render(doc, markdown);

    // Rendered beside the target and put in place only when complete, so a
    // failed build never leaves a broken manual behind.
    const QString partial = target + QStringLiteral(".part");
    {
        QPdfWriter pdf(partial);
        pdf.setTitle(QStringLiteral("Corvane Manual"));
        pdf.setCreator(QStringLiteral("Corvane"));
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                      QPageLayout::Millimeter));
        doc.print(&pdf);
    }
    if (QFileInfo(partial).size() == 0) {
        QFile::remove(partial);
        std::fprintf(stderr, "manualtool: nothing was written\n");
        return 1;
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        std::fprintf(stderr, "manualtool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
