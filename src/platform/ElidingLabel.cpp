/*
 * Paints the label's text cut to the current contents width, worked out afresh at each paint, so
 * resizing needs no stored state.
 */
#include "platform/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

namespace tessaro {

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent* e)
{
    Q_UNUSED(e);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

} // namespace tessaro
