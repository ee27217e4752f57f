#include "ui/Pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QRandomGenerator>

#include <algorithm>

#include "port/Wiring.h"

namespace pictures {
namespace {

// ---------------------------------------------------------------------------
// Drawing helpers for a one-bit picture: everything is drawn without
// antialiasing so that the threshold to black and white keeps every stroke
// and every glyph whole.

QFont sharpFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

class Sketch {
public:
    Sketch(QPainter& painter, DiagramLayout& layout) : p_(painter), layout_(layout)
    {
        p_.setPen(QPen(Qt::black, 1));
        p_.setBrush(Qt::NoBrush);
    }

    void line(QPoint a, QPoint b)
    {
        p_.drawLine(a, b);
        layout_.strokes << QLineF(a, b);
    }

    void path(const QList<QPoint>& points, int from = 0)
    {
        for (int i = from + 1; i < points.size(); ++i)
            line(points[i - 1], points[i]);
    }

    // An outline: a frame, a body, a resistor.
    void box(const QRect& r)
    {
        line(r.topLeft(), r.topRight());
        line(r.topRight(), r.bottomRight());
        line(r.bottomRight(), r.bottomLeft());
        line(r.bottomLeft(), r.topLeft());
    }

    void pin(QPoint c)
    {
        p_.drawEllipse(c, 3, 3);
        layout_.shapes << QRect(c.x() - 3, c.y() - 3, 7, 7);
    }

    void dot(QPoint c)
    {
        p_.setBrush(Qt::black);
        p_.drawEllipse(c, 2, 2);
        p_.setBrush(Qt::NoBrush);
        layout_.shapes << QRect(c.x() - 2, c.y() - 2, 5, 5);
    }

    void polygon(const QPolygon& poly)
    {
        p_.drawPolygon(poly);
        layout_.shapes << poly.boundingRect();
    }

    // Ground: three shrinking bars under a lead that ends at `top`.
    void ground(QPoint top)
    {
        const int x = top.x(), y = top.y();
        line({x - 8, y}, {x + 8, y});
        line({x - 5, y + 3}, {x + 5, y + 3});
        line({x - 2, y + 6}, {x + 2, y + 6});
        layout_.shapes << QRect(x - 8, y, 17, 7);
    }

    // Text with its baseline at `baseline`; `x` is its left edge, right edge
    // or centre depending on `align`.
    QRect text(const QString& s, int x, int baseline, Qt::Alignment align, const QFont& font)
    {
        const QFontMetrics fm(font);
        const int width = fm.horizontalAdvance(s);
        int left = x;
        if (align & Qt::AlignRight)
            left = x - width;
        else if (align & Qt::AlignHCenter)
            left = x - width / 2;
        p_.setFont(font);
        p_.drawText(QPoint(left, baseline), s);
        const QRect ink = fm.tightBoundingRect(s).translated(left, baseline);
        layout_.texts << DiagramText{s, ink};
        return ink;
    }

    // Capitals centred on the row `y`.
    QRect textOnRow(const QString& s, int x, int y, Qt::Alignment align, const QFont& font)
    {
        const QFontMetrics fm(font);
        return text(s, x, y + fm.capHeight() / 2, align, font);
    }

    // Text sitting just above a horizontal line at `y`, parentheses included.
    QRect textAbove(const QString& s, int x, int y, Qt::Alignment align, const QFont& font)
    {
        const QFontMetrics fm(font);
        const int below = std::max(0, fm.tightBoundingRect(QStringLiteral("()")).bottom());
        return text(s, x, y - 2 - below, align, font);
    }

    // Text hanging just below a horizontal line at `y`.
    QRect textBelow(const QString& s, int x, int y, Qt::Alignment align, const QFont& font)
    {
        const QFontMetrics fm(font);
        const int above = -fm.tightBoundingRect(QStringLiteral("(0")).top();
        return text(s, x, y + 3 + above, align, font);
    }

private:
    QPainter& p_;
    DiagramLayout& layout_;
};

// ---------------------------------------------------------------------------
// The DB25 connector, seen from its solder side and turned a quarter turn
// clockwise: the 13-pin row stands on the right (pin 13 at the top, pin 1 at
// the bottom), the 12-pin row on the left (pin 25 at the top, pin 14 at the
// bottom), half a step lower.

const char* const kDb25Names[26] = {
    "",       "Strobe", "D0",    "D1",   "D2",    "D3",  "D4",  "D5",  "D6",  "D7",  "Ack", "Busy", "PE",
    "Select", "AutoFd", "Error", "Init", "SelIn", "GND", "GND", "GND", "GND", "GND", "GND", "GND",  "GND",
};

constexpr int kLeftColumn = 56;  // pins 14 to 25
constexpr int kRightColumn = 86; // pins 1 to 13
constexpr int kTopPin = 46;      // row of pin 13
constexpr int kPitch = 18;

QPoint db25Position(int pin)
{
    if (pin <= 13)
        return {kRightColumn, kTopPin + (13 - pin) * kPitch};
    return {kLeftColumn, kTopPin + kPitch / 2 + (25 - pin) * kPitch};
}

QList<int> parsePins(const char* text)
{
    const QString s = QString::fromLatin1(text);
    const int dash = s.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return {s.toInt()};
    QList<int> pins;
    for (int p = s.left(dash).toInt(); p <= s.mid(dash + 1).toInt(); ++p)
        pins << p;
    return pins;
}

// ---------------------------------------------------------------------------
// The memory, drawn as a schematic box. Its pins are placed so that the wires
// from the connector run without crossing one another: the memory side takes
// the connector's order, and DO sits on the right, next to the pull-up.

constexpr int kBoxLeft = 296;
constexpr int kBoxRight = 380;
constexpr int kBoxTop = 140;
constexpr int kBoxBottom = 244;
constexpr int kStub = 12;

struct PinPlace {
    int pin;
    char side; // 'L', 'R' or 'B'
    int pos;   // y on the left and right sides, x on the bottom
};

constexpr PinPlace kMemoryPlaces[] = {
    {8, 'L', 154}, {6, 'L', 172}, {3, 'L', 190}, {1, 'L', 208},
    {2, 'L', 226}, {7, 'R', 172}, {4, 'R', 208}, {5, 'B', 340},
};

PinPlace memoryPlace(int pin)
{
    for (const PinPlace& place : kMemoryPlaces)
        if (place.pin == pin)
            return place;
    return {pin, 'L', kBoxTop + 8};
}

QPoint memoryPinEnd(const PinPlace& place)
{
    switch (place.side) {
    case 'R': return {kBoxRight + kStub, place.pos};
    case 'B': return {place.pos, kBoxBottom + kStub};
    default: return {kBoxLeft - kStub, place.pos};
    }
}

// Routing lanes.
constexpr int kTopRun = 64;      // wires going over the top to the right side
constexpr int kRightLane = 414;  // ...and down the right
constexpr int kPullUpLane = 400; // the pull-up's lead down to DO
constexpr int kBottomRun = 290;  // wires leaving the connector at its foot
constexpr int kBottomRightLane = 426;
constexpr int kLedResistor = 150; // left edge of the LED's resistor

// A diagram's page: black on white without smoothing, kept in 1 bpp at the end.
struct DiagramCanvas {
    explicit DiagramCanvas(DiagramLayout& layout) : canvas(whitePage()), painter(&canvas), sketch(painter, layout)
    {
        layout = DiagramLayout{};
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
    }
    QImage finish()
    {
        painter.end();
        return canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    }
    static QImage whitePage()
    {
        QImage page(kDiagramWidth, kDiagramHeight, QImage::Format_RGB32);
        page.fill(Qt::white);
        return page;
    }

    QImage canvas;
    QPainter painter;
    Sketch sketch;
};

} // namespace

QRect diagramButtonStrip()
{
    return QRect(QPoint(20, 318), QPoint(204, kDiagramHeight - 1));
}

QImage drawWiringDiagram(DiagramLayout* layoutOut)
{
    DiagramLayout local;
    DiagramLayout& layout = layoutOut ? *layoutOut : local;
    DiagramCanvas page(layout);
    Sketch& s = page.sketch;

    const QFont label = sharpFont(12);
    const QFont heading = sharpFont(13, true);
    const QFontMetrics labelMetrics(label);

    // Connector: heading, legend, shell, pins and their names.
    s.text(QStringLiteral("Port // du PC :"), 2, 13, Qt::AlignLeft, heading);
    s.text(QStringLiteral("DB25 mâle coté soudures"), 2, 28, Qt::AlignLeft, label);

    const int shellTopRight = kTopPin - 11, shellBottomRight = kTopPin + 12 * kPitch + 11;
    const int shellTopLeft = kTopPin - 2, shellBottomLeft = kTopPin + 12 * kPitch + 2;
    const int shellLeft = kLeftColumn - 8, shellRight = kRightColumn + 8;
    s.line({shellLeft + 3, shellTopLeft}, {shellRight - 3, shellTopRight});
    s.line({shellRight, shellTopRight + 3}, {shellRight, shellBottomRight - 3});
    s.line({shellRight - 3, shellBottomRight}, {shellLeft + 3, shellBottomLeft});
    s.line({shellLeft, shellBottomLeft - 3}, {shellLeft, shellTopLeft + 3});
    s.line({shellLeft + 3, shellTopLeft}, {shellLeft, shellTopLeft + 3});
    s.line({shellRight - 3, shellTopRight}, {shellRight, shellTopRight + 3});
    s.line({shellRight, shellBottomRight - 3}, {shellRight - 3, shellBottomRight});
    s.line({shellLeft, shellBottomLeft - 3}, {shellLeft + 3, shellBottomLeft});

    QMap<int, int> wireStart; // x where a right-row pin's wire begins, after its name
    for (int pin = 1; pin <= 25; ++pin) {
        const QPoint c = db25Position(pin);
        s.pin(c);
        layout.db25Pins.insert(pin, c);
        const QString name = QString::fromLatin1(kDb25Names[pin]);
        if (pin <= 13) {
            const QRect r = s.textOnRow(name, shellRight + 4, c.y(), Qt::AlignLeft, label);
            wireStart.insert(pin, r.right() + 3);
        } else {
            s.textOnRow(name, shellLeft - 4, c.y(), Qt::AlignRight, label);
        }
    }
    // The ends of each row, numbered.
    s.text(QStringLiteral("1"), shellRight + 2, shellBottomRight + 1 + labelMetrics.capHeight(), Qt::AlignLeft, label);
    s.text(QStringLiteral("14"), shellLeft - 2, shellBottomLeft + 1 + labelMetrics.capHeight(), Qt::AlignRight, label);

    int rightNamesEnd = 0;
    for (int pin = 1; pin <= 13; ++pin)
        rightNamesEnd = std::max(rightNamesEnd, wireStart.value(pin));
    const int climbLane = rightNamesEnd + 6; // where wires to the top run turn up

    // Memory box, its pins, numbers and names, from the wiring table.
    s.box(QRect(QPoint(kBoxLeft, kBoxTop), QPoint(kBoxRight, kBoxBottom)));
    for (const WiringRow& row : kWiring) {
        if (row.memoryPin == 0)
            continue;
        const PinPlace place = memoryPlace(row.memoryPin);
        const QPoint end = memoryPinEnd(place);
        layout.memoryPins.insert(row.memoryPin, end);
        const QString number = QString::number(row.memoryPin);
        const QString name = QString::fromLatin1(row.memorySignal);
        switch (place.side) {
        case 'R':
            s.line(end, {kBoxRight, place.pos});
            s.textAbove(number, kBoxRight + 3, place.pos, Qt::AlignLeft, label);
            s.textOnRow(name, kBoxRight - 4, place.pos, Qt::AlignRight, label);
            break;
        case 'B':
            s.line(end, {place.pos, kBoxBottom});
            s.text(number, place.pos + 4, kBoxBottom + 3 + labelMetrics.capHeight(), Qt::AlignLeft, label);
            s.text(name, place.pos, kBoxBottom - 4, Qt::AlignHCenter, label);
            break;
        default:
            s.line(end, {kBoxLeft, place.pos});
            s.textAbove(number, kBoxLeft - 3, place.pos, Qt::AlignRight, label);
            s.textOnRow(name, kBoxLeft + 4, place.pos, Qt::AlignLeft, label);
            break;
        }
    }

    // The wires, one per row of the wiring table.
    for (const WiringRow& row : kWiring) {
        const QList<int> pins = parsePins(row.db25Pins);
        const QString tag = QLatin1Char('(') + QString::fromLatin1(row.db25Pins) + QLatin1Char(')');
        DiagramWire wire{QString::fromLatin1(row.db25Pins), row.memoryPin, {}};
        const QPoint first = db25Position(pins.front());

        if (row.memoryPin == 0) {
            // The optional LED: resistor, LED, ground.
            const int y = first.y();
            const QPoint out(wireStart.value(pins.front()), y);
            const int r0 = kLedResistor, r1 = r0 + 36, led0 = r1 + 14, led1 = led0 + 12;
            const int groundX = led1 + 24;
            wire.path = {first, out, {r0, y}};
            s.path(wire.path, 1);
            s.textAbove(tag, out.x() + 8, y, Qt::AlignLeft, label);
            s.box(QRect(r0, y - 5, r1 - r0, 10));
            s.textBelow(QStringLiteral("2K2"), (r0 + r1) / 2, y + 5, Qt::AlignHCenter, label);
            s.line({r1, y}, {led0, y});
            s.polygon(QPolygon({QPoint(led0, y - 6), QPoint(led0, y + 6), QPoint(led1, y)}));
            s.line({led1, y - 6}, {led1, y + 6});
            for (int k = 0; k < 2; ++k) {
                const QPoint a(led0 + 4 + 5 * k, y - 8), b(a.x() + 6, a.y() - 6);
                s.line(a, b);
                s.line(b, {b.x() - 3, b.y()});
                s.line(b, {b.x(), b.y() + 3});
            }
            s.line({led1, y}, {groundX, y});
            s.line({groundX, y}, {groundX, y + 14});
            s.ground({groundX, y + 14});
            s.text(QStringLiteral("en option : led 3 mm + 2K2"), climbLane + 10, y - 20, Qt::AlignLeft, label);
            layout.wires << wire;
            continue;
        }

        const PinPlace place = memoryPlace(row.memoryPin);
        const QPoint end = memoryPinEnd(place);

        if (pins.front() <= 13) {
            // From the 13-pin row, straight out to the right.
            const QPoint out(wireStart.value(pins.front()), first.y());
            wire.path = {first, out};
            if (place.side == 'L') {
                if (out.y() != end.y()) {
                    const int jog = end.x() - 20;
                    wire.path << QPoint(jog, out.y()) << QPoint(jog, end.y());
                }
                wire.path << end;
                s.textAbove(tag, climbLane + 8, out.y(), Qt::AlignLeft, label);
            } else {
                // Over the top of everything, then down the right-hand side.
                wire.path << QPoint(climbLane, out.y()) << QPoint(climbLane, kTopRun) << QPoint(kRightLane, kTopRun)
                          << QPoint(kRightLane, end.y()) << end;
                s.textAbove(tag, climbLane + 8, kTopRun, Qt::AlignLeft, label);
            }
            s.path(wire.path, 1);
        } else {
            // From the 12-pin row: down between the rows and out under the
            // connector. A group of pins shares one lane, with a dot at each pin.
            const bool group = pins.size() > 1;
            const int lane = kLeftColumn + (group ? 20 : 10);
            // The group's lane lies nearer the 13-pin row, so it turns first.
            const int run = kBottomRun + (group ? 0 : 12);
            int top = first.y();
            for (int pin : pins) {
                const QPoint c = db25Position(pin);
                top = std::min(top, c.y());
                if (pin != pins.front()) {
                    s.line({c.x() + 3, c.y()}, {lane, c.y()});
                    if (pin != pins.back())
                        s.dot({lane, c.y()});
                }
            }
            wire.path = {first, {first.x() + 3, first.y()}, {lane, first.y()}, {lane, run}};
            if (group)
                s.dot({lane, first.y()});
            if (top < first.y())
                s.line({lane, top}, {lane, first.y()});
            if (place.side == 'B') {
                wire.path << QPoint(end.x(), run);
            } else if (place.side == 'R') {
                wire.path << QPoint(kBottomRightLane, run) << QPoint(kBottomRightLane, end.y());
            } else {
                wire.path << QPoint(end.x() - 20, run) << QPoint(end.x() - 20, end.y());
            }
            wire.path << end;
            s.path(wire.path, 1);
            if (group)
                s.textAbove(tag, shellRight + 16, run, Qt::AlignLeft, label);
            else
                s.textBelow(tag, shellRight + 16, run, Qt::AlignLeft, label);
        }
        layout.wires << wire;
    }

    // The 10K pull-up from the supply pin to DO, over the top of the box.
    const auto supply = layout.memoryPins.constFind(8);
    const auto dataOut = layout.memoryPins.constFind(4);
    if (supply != layout.memoryPins.constEnd() && dataOut != layout.memoryPins.constEnd()) {
        const int over = kBoxTop - 14;
        const QPoint tap(supply->x() - 12, supply->y());
        const QPoint join(kPullUpLane, dataOut->y());
        const int mid = (kBoxLeft + kBoxRight) / 2;
        s.dot(tap);
        s.path({tap, {tap.x(), over}, {mid - 18, over}});
        s.box(QRect(mid - 18, over - 5, 36, 10));
        s.path({{mid + 18, over}, {join.x(), over}, join});
        s.dot(join);
        s.textAbove(QStringLiteral("10K"), mid, over - 5, Qt::AlignHCenter, label);
    }

    // Title block.
    const QRect title(QPoint(212, 316), QPoint(428, 369));
    s.box(title);
    s.text(QStringLiteral("Programmateur d'EEPROMs"), title.center().x(), title.top() + 22, Qt::AlignHCenter,
           sharpFont(15, true));
    s.text(QStringLiteral("MICROWIRE 93x6 et 59Cxx"), title.center().x(), title.top() + 42, Qt::AlignHCenter,
           sharpFont(13));

    return page.finish();
}

namespace {
// A USB board on the left, the memory on the right, one row per wire of its
// table, in its order; then the notes under it.
QImage drawBoardWiring(const UsbBoardLook& look, const QString& heading1, const QString& heading2, const QString& chip,
                       const QStringList& notes, DiagramLayout* layoutOut)
{
    DiagramLayout local;
    DiagramLayout& layout = layoutOut ? *layoutOut : local;
    DiagramCanvas page(layout);
    Sketch& s = page.sketch;
    const QFont label = sharpFont(12);
    const QFont heading = sharpFont(13, true);

    s.text(heading1, 2, 13, Qt::AlignLeft, heading);
    s.text(heading2, 2, 28, Qt::AlignLeft, label);

    constexpr int chipLeft = 40, chipRight = 120, memLeft = 296, memRight = 380;
    const int rows = static_cast<int>(look.wires);
    // Eight wires keep their notes above the title block.
    const int top = 56, pitch = rows > 7 ? 26 : 30, stub = 12;
    const int bottom = top + rows * pitch;
    s.box(QRect(QPoint(chipLeft, top), QPoint(chipRight, bottom)));
    s.text(chip, (chipLeft + chipRight) / 2, top - 4, Qt::AlignHCenter, label);
    s.box(QRect(QPoint(memLeft, top), QPoint(memRight, bottom)));
    s.text(QStringLiteral("93Cxx"), (memLeft + memRight) / 2, top - 4, Qt::AlignHCenter, label);

    for (int i = 0; i < rows; ++i) {
        const WiringRow& row = look.wiring[static_cast<size_t>(i)];
        const int y = top + pitch / 2 + i * pitch;
        const QPoint memEnd(memLeft - stub, y);
        layout.memoryPins.insert(row.memoryPin, memEnd);
        s.line(memEnd, {memLeft, y});
        s.textAbove(QString::number(row.memoryPin), memLeft - 3, y, Qt::AlignRight, label);
        s.textOnRow(QString::fromLatin1(row.memorySignal), memLeft + 4, y, Qt::AlignLeft, label);

        const bool onChip = row.db25Pins[0] != 0;
        DiagramWire wire{
            onChip ? QString::fromLatin1(row.db25Pins) : QString::fromUtf8(row.portSignal), row.memoryPin, {}};
        if (onChip) {
            const QPoint chipEnd(chipRight + stub, y);
            // A pin number when the table gives one, else the row (FTDI boards name their pins).
            bool numbered = false;
            const int pin = QString::fromLatin1(row.db25Pins).toInt(&numbered);
            layout.db25Pins.insert(numbered ? pin : i + 1, chipEnd);
            s.line({chipRight, y}, chipEnd);
            s.textOnRow(QString::fromLatin1(row.portSignal), chipRight - 4, y, Qt::AlignRight, label);
            s.textAbove(QString::fromLatin1(row.db25Pins), chipRight + 3, y, Qt::AlignLeft, label);
            wire.path = {chipEnd, memEnd};
            s.path(wire.path);
        } else if (row.memoryPin == 5) {
            // Ground: the boards' common ground.
            wire.path = {memEnd, {memEnd.x() - 40, y}};
            s.path(wire.path);
            s.line({memEnd.x() - 40, y}, {memEnd.x() - 40, y + 8});
            s.ground({memEnd.x() - 40, y + 8});
        } else {
            // Set on the boards: a short lead and what it goes to.
            wire.path = {memEnd, {memEnd.x() - 40, y}};
            s.path(wire.path);
            s.textOnRow(QString::fromUtf8(row.portSignal), memEnd.x() - 44, y, Qt::AlignRight, label);
        }
        layout.wires << wire;
    }

    const int first = bottom + 26;
    for (int i = 0; i < notes.size(); ++i)
        s.text(notes[i], 2, first + 16 * i, Qt::AlignLeft, label);

    const QRect title(QPoint(212, 316), QPoint(428, 369));
    s.box(title);
    s.text(QStringLiteral("Programmateur d'EEPROMs"), title.center().x(), title.top() + 22, Qt::AlignHCenter,
           sharpFont(15, true));
    s.text(QStringLiteral("MICROWIRE 93x6 et 59Cxx"), title.center().x(), title.top() + 42, Qt::AlignHCenter,
           sharpFont(13));

    return page.finish();
}
}

QImage drawBoardWiringDiagram(const UsbBoardLook& look, DiagramLayout* layoutOut)
{
    return drawBoardWiring(look, QString::fromUtf8(look.title), QString::fromUtf8(look.subtitle),
                           QString::fromUtf8(look.chip),
                           {QString::fromUtf8(look.orgNote), QString::fromUtf8(look.supplyNote)}, layoutOut);
}

QImage drawUsbWiringDiagram(DiagramLayout* layoutOut)
{
    return drawBoardWiringDiagram(*firstUsbModel().look, layoutOut);
}

// ---------------------------------------------------------------------------

namespace {

// 216 colours of a 6 x 6 x 6 cube and 40 greys between them.
QList<QRgb> paletteOf256()
{
    QList<QRgb> colours;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                colours << qRgb(r * 51, g * 51, b * 51);
    for (int i = 0; colours.size() < 256; ++i) {
        const int v = 6 + i * 6;
        colours << qRgb(v, v, v);
    }
    return colours;
}

void drawChip(QPainter& p, const QRectF& body, const QString& name, const QString& code)
{
    // Legs: four above and four below, tinned.
    QLinearGradient tin(0, 0, 6, 0);
    tin.setColorAt(0, QColor(150, 150, 155));
    tin.setColorAt(0.5, QColor(235, 235, 240));
    tin.setColorAt(1, QColor(120, 120, 125));
    const qreal pitch = body.width() / 4;
    for (int i = 0; i < 4; ++i) {
        const qreal x = body.left() + pitch * (i + 0.5) - 3;
        tin.setStart(x, 0);
        tin.setFinalStop(x + 6, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(tin);
        p.drawRect(QRectF(x, body.top() - 7, 6, 7));
        p.drawRect(QRectF(x, body.bottom(), 6, 7));
    }
    // Shadow, then the moulded body.
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(body.translated(2, 3), 2, 2);
    QLinearGradient mould(body.topLeft(), body.bottomLeft());
    mould.setColorAt(0, QColor(70, 70, 74));
    mould.setColorAt(0.15, QColor(40, 40, 44));
    mould.setColorAt(1, QColor(18, 18, 20));
    p.setBrush(mould);
    p.drawRoundedRect(body, 2, 2);
    // Notch on the left end, pin-1 dimple.
    p.save();
    p.setClipRect(body);
    p.setBrush(QColor(12, 12, 14));
    p.drawEllipse(QPointF(body.left(), body.center().y()), 4, 5);
    p.restore();
    p.setBrush(QColor(55, 55, 60));
    p.drawEllipse(QPointF(body.left() + 6, body.bottom() - 6), 2, 2);
    // Markings.
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(215, 215, 205));
    p.drawText(body.adjusted(6, 2, 0, -body.height() / 2 + 3), Qt::AlignHCenter | Qt::AlignBottom, name);
    f.setBold(false);
    f.setPixelSize(8);
    p.setFont(f);
    p.setPen(QColor(165, 165, 158));
    p.drawText(body.adjusted(6, body.height() / 2 + 1, 0, -2), Qt::AlignHCenter | Qt::AlignTop, code);
}

} // namespace

QImage drawChipsPicture()
{
    QImage canvas(231, 132, QImage::Format_RGB32);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    // A sheet of grey foam under a lamp.
    QRadialGradient lamp(QPointF(80, 30), 220);
    lamp.setColorAt(0, QColor(228, 230, 226));
    lamp.setColorAt(1, QColor(150, 154, 150));
    p.fillRect(canvas.rect(), lamp);
    QRandomGenerator grain(2024);
    for (int i = 0; i < 1400; ++i) {
        const int x = grain.bounded(231), y = grain.bounded(132);
        const int shade = grain.bounded(2) ? 255 : 0;
        canvas.setPixel(x, y,
                        QColor::fromRgb(canvas.pixel(x, y)).lighter(shade ? 106 : 100).darker(shade ? 100 : 108).rgb());
    }

    const char* const top[3] = {"93C06", "93C56", "93C86"};
    const char* const bottom[3] = {"93C46", "93LC56", "59C11"};
    const char* const codes[6] = {"9514", "0231", "0147", "9722", "0318", "9609"};
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF body(8 + col * 75, 17 + row * 62, 66, 34);
            const char* name = row == 0 ? top[col] : bottom[col];
            drawChip(p, body, QString::fromLatin1(name), QString::fromLatin1(codes[row * 3 + col]));
        }
    }
    p.end();
    return canvas.convertToFormat(QImage::Format_Indexed8, paletteOf256(), Qt::DiffuseDither);
}

QIcon programIcon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    // Legs.
    p.setBrush(QColor(192, 192, 192));
    for (int i = 0; i < 4; ++i) {
        p.drawRect(4, 5 + i * 6, 5, 3);
        p.drawRect(23, 5 + i * 6, 5, 3);
    }
    // Body with its notch.
    p.setBrush(Qt::black);
    p.drawRect(8, 2, 16, 28);
    p.setClipRect(8, 2, 16, 28);
    p.setBrush(QColor(128, 128, 128));
    p.drawEllipse(QPoint(16, 2), 3, 3);
    p.setClipping(false);
    p.setBrush(Qt::white);
    p.drawRect(11, 7, 2, 2);
    // A yellow mark: the programmer's LED.
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(14, 20, 4, 4);
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

} // namespace pictures
