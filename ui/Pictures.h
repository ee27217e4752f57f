#pragma once
#include "port/SerialBoards.h"
#include <QIcon>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include "port/UsbProgrammers.h"

// The pictures the program draws itself: the programmer's wiring diagram,
// the chips picture of the About page and the program icon.
namespace pictures {

constexpr int kDiagramWidth = 432;
constexpr int kDiagramHeight = 374;

// Where the diagram put what, so that its legibility and its connections
// can be checked without looking at pixels.
struct DiagramText {
    QString text;
    QRect box; // ink box
};

struct DiagramWire {
    QString db25Pins;   // as in the wiring table: "3", "18-25"
    int memoryPin = 0;  // 0 for the LED
    QList<QPoint> path; // from the connector pin to the memory pin
};

struct DiagramLayout {
    QList<DiagramText> texts;
    QList<QLineF> strokes; // every straight line drawn
    QList<QRect> shapes;   // pins, dots, component bodies, ground symbols
    QList<DiagramWire> wires;
    QMap<int, QPoint> db25Pins;   // centre of each connector pin, 1 to 25
    QMap<int, QPoint> memoryPins; // outer end of each memory pin, 1 to 8
};

// The bottom-left part of the diagram that stays blank: the window lays its
// "Retour" and "Copier" buttons over it.
QRect diagramButtonStrip();

// 432 x 374, one bit per pixel, black drawing on white.
QImage drawWiringDiagram(DiagramLayout* layout = nullptr);

// The same size and kind for a USB board, from its model's look: its wiring
// table (db25Pins holds the board's pin, or the signal for the wires that
// stay on the boards), titles and notes.
QImage drawBoardWiringDiagram(const UsbBoardLook& look, DiagramLayout* layout = nullptr);
// The first USB board kind's (the one "usb" alone takes).
QImage drawUsbWiringDiagram(DiagramLayout* layout = nullptr);

// 231 x 132, 256-colour palette: six 8-pin memories in two rows of three.
QImage drawChipsPicture();

// 32 x 32: a small 8-pin chip.
QIcon programIcon();

} // namespace pictures
