/*
 * Builds a small frameless window with one button, whose click is passed on as the form's own
 * signal. Layout figures are in twips and converted to pixels as the constructor runs. The window
 * centres itself again whenever it is shown or activated.
 */
#include "launcher/Form1.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace starttrx {

namespace {

// At 96 dots per inch a pixel is 15 twips, so the form's 4560 by 3060 becomes 304 by 204.
int px(double twips)
{
    return int(std::lround(twips / 15.0));
}

} // namespace

QIcon shieldIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(16, 2);
    shield.lineTo(29, 7);
    shield.cubicTo(29, 19, 24, 26, 16, 30);
    shield.cubicTo(8, 26, 3, 19, 3, 7);
    shield.closeSubpath();
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(30, 90, 200));
    p.drawPath(shield);
    // Two yellow quarters, as on the familiar elevation shield.
    p.setClipPath(shield);
    // The clip keeps both rectangles inside the outline: one fills the upper right, the other the
    // lower left, and blue remains in the other two quarters.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 40));
    p.drawRect(16, 2, 14, 14);
    p.drawRect(2, 16, 14, 16);
    return QIcon(pixmap);
}

Form1::Form1(bool shield, QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(px(4560), px(3060));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 255));
    setPalette(pal);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(9.75);
    setFont(tahoma);

    m_button = new QPushButton(QStringLiteral("Click Here to Start Tessaro"), this);
    m_button->setObjectName(QStringLiteral("Command1"));
    m_button->setGeometry(px(720), px(960), px(2985), px(855));
    QFont terminal = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    terminal.setPointSizeF(9);
    terminal.setBold(true);
    // A fixed-pitch face is wider here than the original raster font: shrink it until the
    // caption fits beside the shield.
    const int room = m_button->width() - (shield ? 16 + 6 : 0) - 12;
    // The button is 199 pixels wide, which leaves 165 for the caption with the shield and 187
    // without. Half-point steps from 9 end at 6 points, even if the caption is still too wide.
    while (terminal.pointSizeF() > 6 &&
           QFontMetrics(terminal).horizontalAdvance(m_button->text()) > room)
        terminal.setPointSizeF(terminal.pointSizeF() - 0.5);
    m_button->setFont(terminal);
    QPalette bp = m_button->palette();
    bp.setColor(QPalette::Button, bp.color(QPalette::Base));
    m_button->setPalette(bp);
    if (shield) {
        m_button->setIcon(shieldIcon());
        m_button->setIconSize(QSize(16, 16));
    }
    connect(m_button, &QPushButton::clicked, this, &Form1::clicked);
}

void Form1::centre()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // This is the full screen, panels included. Its origin is added because a second monitor need
    // not start at 0,0. On 1920 by 1080 at the origin the form lands at 808,438.
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void Form1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    centre();
}

// The base class handles the event first and its result is returned unchanged; centring is only a
// side effect, which also undoes any earlier move.
bool Form1::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate)
        centre();
    return handled;
}

} // namespace starttrx
