#pragma once

#include <QPushButton>

namespace tessaro {

// A push button whose caption stays readable in a small button: a caption that does not fit on
// one line wraps at spaces onto more lines, centred, keeping its accelerator underline; where
// even that does not fit, the font gets a little smaller (not below 6 points). A picture set
// with setPictureAbove() is drawn above the caption, smaller or not at all where the caption
// needs the room.
class CaptionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CaptionButton(const QString& text, QWidget* parent = nullptr);

    void setPictureAbove(const QIcon& picture);

    // Keeps the caption clear of a strip at the button's left or right edge that a control in
    // front of it covers.
    void setCoveredEdges(int left, int right);

    // Where the caption is drawn, and the flags it is drawn with.
    QRect captionArea() const;
    static constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool fitsOnOneLine() const;
    void fitCaption();

    QIcon m_picture;
    QFont m_designFont;
    QString m_fittedText;
    QSize m_fittedSize;
    bool m_haveDesignFont{false};
    bool m_fitting{false};
    int m_coveredLeft{0};
    int m_coveredRight{0};
};

// A button of a designed window: named, placed, and given a caption that stays readable.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect rect);

} // namespace tessaro
