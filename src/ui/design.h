#pragma once
// The window's design: every control's class, parent, geometry at 96 dpi,
// caption, colour and font height, in creation order.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace ui::design {

struct Control {
    QString name;
    QString className;
    QString parent;  // empty for the window
    QRect geometry;  // left, top, width, height; the window's is its outer frame
    QString caption; // exactly as shown, blanks included
    QColor color;    // invalid: inherited from the parent
    int fontHeight;  // pixels; 0: inherited
};

const std::vector<Control>& controls();
const Control& control(const QString& name);

// Where Label5 stands while it shows the locator; with latitude and longitude,
// and empty, it stands at its design place.
inline constexpr int kLocatorLabelLeft = 65;

// The window's client area: the outer design size less a classic Windows frame
// (4 pixels each side, a 19-pixel caption), and the status line below it.
QSize clientSize();

// The line below the design area that tells how far the PC clock is from GPS;
// the window is taller by its height, and no design control moves.
QRect statusLine();

// "MS Sans Serif" where it exists; elsewhere a sans font of the same height
// whose texts fit the design widths.
QFont font(int pixelHeight);

// The colours of the classic desktop the window was designed on: the light
// button face, black on white in fields, every role set, so the window reads the
// same whatever palette the desktop has (dark themes included).
QPalette classicPalette();

// Where a window whose outer frame is `frame` opens: at its own place when that
// lies within `available`, otherwise moved the least that brings it inside; a
// window larger than the area keeps its top-left corner (the title bar) inside.
QPoint placeInside(const QRect& frame, const QRect& available);

// Puts a widget at its design place with its design name, font and colour; the
// window also gets the classic palette and is kept on the screen's available
// area.
void apply(QWidget* widget, const Control& control);

} // namespace ui::design
