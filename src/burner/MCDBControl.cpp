/*
 * Picks the control that create() hands out, and reduces permissions, listed files and batches to
 * the subclass's plain CreateDir and InsertFile calls.
 */
#include "burner/MCDBControl.h"

#include "burner/IsoBurnControl.h"

#include <utility>

namespace {
MCDBControl::Factory& factory()
{
    // Built on first use, so a factory can be installed even during static initialisation.
    static MCDBControl::Factory f;
    return f;
}
} // namespace

MCDBControl* MCDBControl::create(QObject* parent)
{
    if (factory())
        return factory()(parent);
    return new IsoBurnControl(parent);
}

void MCDBControl::setFactory(Factory f)
{
    factory() = std::move(f);
}

int MCDBControl::InsertEntries(const QVector<ImageEntry>& entries)
{
    int done = 0;
    for (const ImageEntry& e : entries) {
        const int ok = e.folder ? CreateDir(e.path, e.name) : InsertFile(e.path, e.name);
        // If the third of five steps fails, the answer is 2 and the last two are not tried.
        if (ok == 0)
            break;
        ++done;
    }
    return done;
}

int MCDBControl::CreateDirWithPermissions(const QString& destinationPath, const QString& dirName, int)
{
    return CreateDir(destinationPath, dirName);
}

int MCDBControl::InsertListedFile(const ImageEntry& file)
{
    return InsertFile(file.path, file.name);
}

int MCDBControl::InsertFileWithPermissions(const QString& destinationPath, const QString& fileName, int)
{
    return InsertFile(destinationPath, fileName);
}

void MCDBControl::BeginInsertEntries(const QVector<ImageEntry>& entries)
{
    m_begun = entries;
}

int MCDBControl::EndInsertEntries()
{
    // Empties m_begun, so a second call without a new begin hands over no steps.
    const QVector<ImageEntry> entries = std::exchange(m_begun, {});
    return InsertEntries(entries);
}
