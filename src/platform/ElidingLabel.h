#pragma once

#include <QLabel>

namespace tessaro {

// A one-line label for a path: when the text is wider than the label, the middle gives way to
// "…", so the start and the end (the last folder) always show. text() stays whole.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    // What the label draws.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace tessaro
