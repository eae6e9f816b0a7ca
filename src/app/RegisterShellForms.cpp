#include "app/FormCatalog.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/StatusWindows.h"
#include "shell/Tbackup.h"
#include "shell/Welcome.h"
#include "shell/EULA.h"
#include "shell/Loadin.h"
#include "shell/Loggings.h"

// The windows of shell/, by the names their requests use.
void registerShellForms()
{
    // The pictures live in the core library; a static library's resources
    // are linked only when something names them.
    Q_INIT_RESOURCE(corvane);
    forms::registerForm(QStringLiteral("Welcome"), [] { return new Welcome; });
    forms::registerForm(QStringLiteral("EULA"), [] { return new EULA; });
    forms::registerForm(QStringLiteral("Loggings"), [] { return new Loggings; });
    forms::registerForm(QStringLiteral("Loadin"), [] { return new Loadin; });
    forms::registerForm(QStringLiteral("Menu"), [] { return new Menu; });
    forms::registerForm(QStringLiteral("Tbackup"), [] { return new Tbackup; });
    statuswindows::registerAll();
}
