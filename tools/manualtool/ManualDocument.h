#pragma once

// The manual as the build renders it into bin/help.pdf (manualtool) and as
// the test suite reads it: one rendering for both.

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace manualdoc {

// The manual's source is Markdown in which a backslash is always text: it
// names folders in their drive form ("C:\Errors\", a "\" of a list's
// paths), where Markdown would take "\)" or "\"" for an escape and show
// neither backslash. Every backslash outside code is doubled, which
// Markdown shows as one; in code spans and fenced blocks Markdown shows it
// as it stands, so it stays.
inline QString literalBackslashes(const QString& source)
{
    QString out;
    out.reserve(source.size() + source.size() / 64);
    bool fenced = false;
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& line = lines[l];
        if (l > 0)
            out += QLatin1Char('\n');
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fenced = !fenced;
            out += line;
            continue;
        }
        if (fenced) {
            out += line;
            continue;
        }
        qsizetype i = 0;
        while (i < line.size()) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('`')) {
                // A code span runs to the next run of as many backticks on
                // the line; without one the backticks are text.
                qsizetype run = i;
                while (run < line.size() && line.at(run) == QLatin1Char('`'))
                    ++run;
                const QString ticks = line.mid(i, run - i);
                qsizetype close = run;
                for (;;) {
                    close = line.indexOf(ticks, close);
                    if (close < 0)
                        break;
                    qsizetype end = close + ticks.size();
                    if (end >= line.size() || line.at(end) != QLatin1Char('`'))
                        break;
                    while (end < line.size() && line.at(end) == QLatin1Char('`'))
                        ++end;
                    close = end;
                }
                const qsizetype end = close < 0 ? run : close + ticks.size();
                out += QStringView(line).sliced(i, end - i);
                i = end;
                continue;
            }
            if (c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
            ++i;
        }
    }
    return out;
}

// The manual's source laid into the document as help.pdf shows it.
inline void render(QTextDocument& doc, const QString& source)
{
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(10.5);
    doc.setDefaultFont(body);
    doc.setDefaultStyleSheet(QStringLiteral("h1 { color: #1b365d; } h2 { color: #1b365d; } h3 { color: #2a6fb5; }"));
    doc.setMarkdown(literalBackslashes(source), QTextDocument::MarkdownDialectGitHub);
    doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Corvane Manual"));
}

} // namespace manualdoc
