#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QPainter;
class QWidget;

namespace tessaro {

// Three-dimensional effects drawn in code. Positions and sizes are in twips on the painter's
// widget; a text position is the text's top left. Each helper leaves the painter's pen as it
// found it and draws text in the painter's current font.
void Line3D(QPainter& p, double x1, double y1, double x2, double y2);
void TextShadowed(QPainter& p, const QString& s, double x, double y, const QColor& colour);
void TextEngraved(QPainter& p, const QString& s, double x, double y, const QColor& colour);
// Raised outer and sunken inner rectangle around an area of width × height twips.
void FormBorder3D(QPainter& p, double width, double height);

// A drawn title text: where, in which style.
struct DrawnText {
    QString text;
    double pointSize;
    bool italic;
    bool engraved; // else shadowed
    int x;
    int y;
};

// Fraction (in thousandths) of a length in twips, rounded to the nearest whole twip, halves
// to even.
int placeTwips(int thousandths, int length);

// The main window's drawn title, for its outer size in twips.
QList<DrawnText> mainWindowTitle(int width, int height);
// The About box's drawn title, for its outer size in twips.
QList<DrawnText> aboutBoxTitle(int width, int height);

// Draws the texts on the painter; the title font is "Times New Roman", bold as the window's
// font is. The painter gets the window's own font back afterwards.
void drawTitle(QPainter& p, const QWidget& window, const QList<DrawnText>& texts);

// Border and title of the main window, redrawn at every paint of its surface.
void decorateMainWindow(QPainter& p, const QWidget& surface);

} // namespace tessaro

#include <QObject>

namespace tessaro {

// Redraws the main window's border and title whenever its surface paints, under the controls.
class MainWindowDecoration : public QObject
{
public:
    explicit MainWindowDecoration(QWidget* surface);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_surface;
};

} // namespace tessaro
