#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

namespace burner::engine {

// The source and image paths of the files an image holds, kept small: a
// disc of 200,000 small files would otherwise keep two path strings a file
// through the write and the verify. Each folder is kept once; a file is its
// source folder, its image folder and its name, which is the same on both
// sides. Names are UTF-8 as the image keeps them.
class FilePaths {
public:
    struct Ref {
        quint32 sourceDir = 0;
        quint32 imageDir = 0;
        quint32 nameAt = 0;
        quint32 nameLength = 0;
    };

    Ref add(const QString& source, const QByteArray& imageDir, const QString& name)
    {
        Ref r;
        const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
        r.sourceDir = folder(slash < 0 ? QByteArray(".") : source.left(slash).toUtf8());
        r.imageDir = folder(imageDir);
        const QByteArray n = name.toUtf8();
        r.nameAt = quint32(m_names.size());
        r.nameLength = quint32(n.size());
        m_names += n;
        return r;
    }
    QString source(const Ref& r) const
    {
        return QString::fromUtf8(m_dirs[r.sourceDir] + '/' + name(r));
    }
    QByteArray imagePath(const Ref& r) const
    {
        const QByteArray& d = m_dirs[r.imageDir];
        return (d == "/" ? QByteArray() : d) + '/' + name(r);
    }

private:
    QByteArray name(const Ref& r) const { return m_names.mid(qsizetype(r.nameAt), qsizetype(r.nameLength)); }
    quint32 folder(const QByteArray& f)
    {
        const auto it = m_index.constFind(f);
        if (it != m_index.cend())
            return it.value();
        const quint32 id = quint32(m_dirs.size());
        m_dirs.push_back(f);
        m_index.insert(f, id);
        return id;
    }

    std::vector<QByteArray> m_dirs;
    QHash<QByteArray, quint32> m_index;
    QByteArray m_names;
};

} // namespace burner::engine
