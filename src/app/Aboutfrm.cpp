/*
 * Builds a small modal dialog of fixed size whose title and frame are painted by hand, while its
 * OK button is an ordinary child widget. Positions are written in twips and turned into pixels
 * where they are used. Showing the dialog places it on the screen; painting draws the frame first
 * and the title after it.
 */
#include "app/Aboutfrm.h"

#include "platform/Geometry.h"
#include "platform/Placement.h"
#include "platform/VB33D4VB.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace tessaro {

namespace {
// Both sizes are in twips: the constructor converts them for the window, and paintEvent() hands
// them on unconverted.
constexpr int kWidth = 4560;
constexpr int kHeight = 6105;
} // namespace

Aboutfrm::Aboutfrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Aboutfrm"));
    setWindowTitle(QStringLiteral("About Tessaro"));
    setModal(true);
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(1680, 5400, 1212, 372));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void Aboutfrm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeOnScreen(this);
}

void Aboutfrm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen frame(Qt::black);
    // A two-pixel pen covers one pixel on either side of its path, so the rectangle below is
    // pulled in by one pixel to keep the whole stroke inside the designed area.
    frame.setWidth(2);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    // Shape1: the rounded frame around the title.
    p.drawRoundedRect(QRectF(twipsRect(60, 120, 4455, 1215)).adjusted(1, 1, -1, -1), 10, 10);
    drawTitle(p, *this, aboutBoxTitle(kWidth, kHeight));
}

} // namespace tessaro
