/*
 * Checks the drawn decoration of the main window and the About box: where the title texts are
 * placed, which pixels the drawing leaves, and how the About box opens and closes. Positions are
 * in twips, 15 to a pixel, so places in an image are converted first. The first two tests need no
 * window; the others build a Form1 on a temporary folder.
 */
#include "app/Aboutfrm.h"
#include "app/Form1.h"
#include "platform/Geometry.h"
#include "platform/Shell.h"
#include "platform/VB33D4VB.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(Decoration, TitlePositions)
{
    const auto main = mainWindowTitle(9450, 5790);
    // ASSERT and not EXPECT, because the entries indexed below must exist.
    ASSERT_EQ(main.size(), 3);
    EXPECT_EQ(main[0].text, "Tessaro");
    EXPECT_EQ(QPoint(main[0].x, main[0].y), QPoint(1701, 87));
    EXPECT_EQ(main[0].pointSize, 30);
    EXPECT_TRUE(main[0].engraved);
    EXPECT_EQ(main[1].text, "v2020.1");
    EXPECT_EQ(QPoint(main[1].x, main[1].y), QPoint(7229, 330));
    EXPECT_FALSE(main[1].engraved);
    EXPECT_EQ(main[2].text, "TM");
    EXPECT_EQ(QPoint(main[2].x, main[2].y), QPoint(6898, 423)); // 6898.5: halves to even
    EXPECT_EQ(main[2].pointSize, 8.25);

    const auto about = aboutBoxTitle(4560, 6105);
    ASSERT_EQ(about.size(), 3);
    EXPECT_EQ(QPoint(about[0].x, about[0].y), QPoint(1094, 183));
    EXPECT_EQ(about[1].text, "TM");
    EXPECT_TRUE(about[1].italic);
    EXPECT_EQ(about[2].text, "v2020.1");
    EXPECT_FALSE(about[2].italic);
    EXPECT_EQ(about[2].pointSize, 14);

    // The second argument counts thousandths of the first: 500 * 3 / 1000 is 1.5. The middle case
    // tells the rounding apart, since halves rounded up would give 3.
    EXPECT_EQ(placeTwips(500, 3), 2); // 1.5 -> 2
    EXPECT_EQ(placeTwips(500, 5), 2); // 2.5 -> 2
    EXPECT_EQ(placeTwips(501, 5), 3); // 2.505 -> 3
}

// Line3D: gray, then white one pixel (15 twips) lower and to the right; the pen comes back.
TEST(Decoration, Line3DAndPenRestored)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    // Unlike the gray and white being drawn, so a pen left behind by either function would be
    // noticed.
    const QPen red(Qt::red, 3);
    p.setPen(red);
    // At 15 twips to a pixel this runs from x 10 to 30 in row 10, with its white copy in row 11;
    // column 20, read below, is halfway along.
    Line3D(p, 150, 150, 450, 150);
    EXPECT_EQ(p.pen(), red);
    TextEngraved(p, "x", 0, 0, Qt::black);
    EXPECT_EQ(p.pen(), red);
    p.end();
    EXPECT_EQ(image.pixelColor(20, 10), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(20, 11), QColor(255, 255, 255));
    // Still the background: the line is two pixels high in all, whatever the width of the pen set
    // before.
    EXPECT_EQ(image.pixelColor(20, 12), QColor(Qt::black));
}

TEST(Decoration, MainWindowFrameAndTitle)
{
    QTemporaryDir dir;
    AppState state;
    state.programFolder = dir.path();
    state.quickTutorHelp = false;
    test::TestDialogs dialogs;
    RecordingShell shell;
    Form1 form(state, dialogs, shell);
    // Taken before grab(), which paints the surface; the comparison at the end shows that painting
    // left the form's font alone.
    const QFont before = form.font();
    QWidget* surface = form.centralWidget();
    const QImage image = surface->grab().toImage();
    // Outer raised border: white along the top, gray down the right edge (at W - 20 twips).
    EXPECT_EQ(image.pixelColor(100, 0), QColor(255, 255, 255));
    // The surface may be wider than 9450 twips, so the right edge is worked out from its actual
    // width.
    const int w = int(pixelsToTwips(surface->width()));
    EXPECT_GE(w, 9450);
    EXPECT_EQ(image.pixelColor(twipsToPixels(w - 20), 200), QColor(128, 128, 128));
    // Some dark lettering where the title lies.
    const QRect title = twipsRect(1701, 87, 2400, 600);
    // Dark pixels are counted, each comparison adding 0 or 1, because the exact shape of the
    // letters depends on the font rendering.
    int dark = 0;
    for (int x = title.left(); x < title.right(); ++x)
        for (int y = title.top(); y < title.bottom(); ++y)
            dark += image.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(dark, 100);
    EXPECT_EQ(form.font(), before);
    EXPECT_EQ(form.font(), designFont("MS Sans Serif", 8.25, true));
}

TEST(Decoration, AboutBoxOpensFromHelpAndVersionLabelAndCloses)
{
    QTemporaryDir dir;
    AppState state;
    state.programFolder = dir.path();
    state.quickTutorHelp = false;
    state.versionText = "v2020.1";
    test::TestDialogs dialogs;
    RecordingShell shell;
    Form1 form(state, dialogs, shell);
    form.show();

    QAction* aboutItem = nullptr;
    for (QAction* a : form.findChild<QMenu*>("Help")->actions())
        if (a->text() == "&About Tessaro")
            aboutItem = a;
    // The loop below triggers this item, so the test cannot go on without it.
    ASSERT_TRUE(aboutItem);

    // Enter on OK, Escape, and the OK button each close the box.
    int opened = 0;
    const std::function<void(QWidget*)> closers[] = {
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget* w) {
            QTest::mouseClick(w->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        },
    };
    for (const auto& closeIt : closers) {
        // Set before the box is opened: the box runs its own modal loop, in which this fires,
        // looks at the box and closes it.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<Aboutfrm*>(QApplication::activeModalWidget());
            // Returning here leaves opened one short, which the count after the loop reports.
            if (!about)
                return;
            ++opened;
            EXPECT_EQ(about->windowTitle(), "About Tessaro");
            // The 4560 by 6105 twips used in TitlePositions, divided by 15.
            EXPECT_EQ(about->size(), QSize(304, 407));
            EXPECT_EQ(about->findChild<QPushButton*>("Command1")->text(), "OK");
            closeIt(about);
        });
        // The third round opens the box by a click on the label, the first two through the Help
        // menu. closeIt is a reference into closers, so its address tells the round.
        if (&closeIt == &closers[2])
            QTest::mouseClick(form.findChild<QLabel*>("Copyright"), Qt::LeftButton);
        else
            aboutItem->trigger();
    }
    EXPECT_EQ(opened, 3);
    EXPECT_FALSE(QApplication::activeModalWidget());
}

} // namespace
