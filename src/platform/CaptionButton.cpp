/*
 * Draws push buttons whose caption shrinks to stay inside the button, with an optional picture
 * above it. fitCaption() picks the font after a resize, a font change or a change of the covered
 * edges, and painting calls it again if the text or size has changed since. paintEvent() leaves
 * the plain one-line case to QPushButton and otherwise draws bevel, picture and caption itself.
 */
#include "platform/CaptionButton.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tessaro {
namespace {

constexpr int kMargin = 3; // between the caption and the button's edge

QString withoutMnemonic(QString text)
{
    // The doubled ampersand is parked as a control character, so removing the single ones spares
    // it: "Save && &Exit" becomes "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace

CaptionButton::CaptionButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void CaptionButton::setPictureAbove(const QIcon& picture)
{
    m_picture = picture;
    update();
}

void CaptionButton::setCoveredEdges(int left, int right)
{
    if (left == m_coveredLeft && right == m_coveredRight)
        return;
    m_coveredLeft = left;
    m_coveredRight = right;
    fitCaption();
    update();
}

QRect CaptionButton::captionArea() const
{
    return rect().adjusted(kMargin + m_coveredLeft, kMargin, -kMargin - m_coveredRight, -kMargin);
}

bool CaptionButton::fitsOnOneLine() const
{
    return fontMetrics().horizontalAdvance(withoutMnemonic(text())) <= captionArea().width();
}

void CaptionButton::fitCaption()
{
    // Fitting starts from the owner's font each time, not from the shrunken one, so the caption
    // grows back when the button does.
    if (!m_haveDesignFont) {
        m_designFont = font();
        m_haveDesignFont = true;
    }
    m_fittedText = text();
    m_fittedSize = size();
    const QString caption = withoutMnemonic(text());
    const QRect area = captionArea();
    QFont f = m_designFont;
    // From 8.25 points it tries 8.25, 7.75, 7.25, 6.75 and 6.25; if none fits, 5.75 is used
    // untested. A font sized in pixels reports -1 and stays as it is.
    for (double size = f.pointSizeF(); size > 6.0; size -= 0.5) {
        const QRect needed = QFontMetrics(f).boundingRect(area, kCaptionFlags, caption);
        if (area.contains(needed))
            break;
        f.setPointSizeF(size - 0.5);
    }
    if (f != font()) {
        // setFont() sends a FontChange event at once; without the flag changeEvent() would take
        // the shrunken font for the owner's choice.
        m_fitting = true;
        setFont(f);
        m_fitting = false;
    }
}

void CaptionButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    fitCaption();
}

void CaptionButton::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::FontChange && !m_fitting) {
        m_haveDesignFont = false; // the owner chose another font
        fitCaption();
    }
}

void CaptionButton::paintEvent(QPaintEvent* e)
{
    // A new caption does not call fitCaption() by itself, so it is noticed here, at the next
    // paint.
    if (m_fittedText != text() || m_fittedSize != size())
        fitCaption();
    if (m_picture.isNull() && !m_coveredLeft && !m_coveredRight && fitsOnOneLine()) {
        QPushButton::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, opt); // bevel and focus, no label

    QRect area = captionArea();
    const QRect needed = fontMetrics().boundingRect(area, kCaptionFlags, withoutMnemonic(text()));
    if (!m_picture.isNull()) {
        // The picture takes what the caption leaves, up to its natural size.
        const int room = area.height() - needed.height() - kMargin;
        // With an area 60 high, a caption of 14 and an icon size of 32, room is 43, side is 32 and
        // the picture starts (60 - 14 - 3 - 32) / 2 = 5 below the area's top. Under 12 pixels the
        // picture is left out and the caption keeps the whole area.
        const int side = qMin(room, style()->pixelMetric(QStyle::PM_LargeIconSize, &opt, this));
        if (side >= 12) {
            const int top = area.top() + (area.height() - needed.height() - kMargin - side) / 2;
            const QRect pictureRect(area.center().x() - side / 2, top, side, side);
            m_picture.paint(&p, pictureRect, Qt::AlignCenter,
                            isEnabled() ? QIcon::Normal : QIcon::Disabled);
            area.setTop(pictureRect.bottom() + 1 + kMargin);
            area.setHeight(needed.height());
        }
    }
    int flags = kCaptionFlags | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &opt, this))
        flags |= Qt::TextHideMnemonic;
    p.drawItemText(area, flags, palette(), isEnabled(), text(), QPalette::ButtonText);
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect rect)
{
    auto* b = new CaptionButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(rect);
    return b;
}

} // namespace tessaro
