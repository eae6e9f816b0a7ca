// A Qt plugin that notes who loaded it: as the program loads it (before it
// is asked for anything), it adds "uid <user id>" to the file beside it
// named as itself with ".loaded" added. It offers itself as the platform
// theme of the off-screen platform, which every program on that platform
// looks for among the plugins it finds (in the folders QT_PLUGIN_PATH
// names too), and then gives none: the program goes on with the platform's
// own. For the tests that a program root runs loads no plugin from another
// user's folder; never shipped.
#include <QObject>
#include <QtPlugin>

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

void noteLoaded()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&noteLoaded), &info) == 0 || !info.dli_fname)
        return;
    const std::string mark = std::string(info.dli_fname) + ".loaded";
    if (FILE* f = std::fopen(mark.c_str(), "a")) {
        std::fprintf(f, "uid %u\n", unsigned(::geteuid()));
        std::fclose(f);
    }
}

const bool kNoted = (noteLoaded(), true);

} // namespace

class MarkingPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "MarkingPlugin.json")
};

#include "MarkingPlugin.moc"
