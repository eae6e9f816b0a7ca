// A label of a text from outside (a drive's name, a library's message) that
// the window has too little room for: shortened, it tells its whole text.

#include "guibase/ElidingLabel.h"

#include "support/QtPrint.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// What the label shows as its tooltip when the pointer rests on it.
QString tooltipOf(QWidget* w)
{
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

TEST(ElidingLabel, ALongTextIsShortenedAndTellsItselfAShortOneShowsWhole)
{
    const QString message = QStringLiteral("Write Failed Write error: the disc could not be written at sector 123456 "
                                           "(medium error, the laser could not focus)");
    const struct {
        QString text;
        bool fits;
    } cases[] = {{message, false}, {QStringLiteral("Write Failed"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        platform::ElidingLabel label(c.text);
        label.setFrameShape(QFrame::StyledPanel);
        label.setFixedWidth(200);
        label.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
        // It takes less room than its text asks for, never less than its
        // least.
        EXPECT_LE(label.minimumSizeHint().width(), label.width());
        EXPECT_EQ(label.shortened(), !c.fits);
        EXPECT_EQ(label.text(), c.text);
        if (c.fits) {
            EXPECT_EQ(label.shownText(), c.text);
            EXPECT_TRUE(tooltipOf(&label).isEmpty());
        } else {
            EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026))) << label.shownText().toStdString();
            EXPECT_TRUE(c.text.startsWith(label.shownText().chopped(1))) << label.shownText().toStdString();
            EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), label.contentsRect().width());
            EXPECT_EQ(tooltipOf(&label), c.text);
        }
    }
}
