#pragma once
#include <QFont>
#include <QString>

// The windows' fonts. Their text is set glyph by glyph: short French labels
// gain little from ligatures and kerning, while shaping every text the window
// measures costs start-up time and about half a megabyte of resident memory.
// Scripts that cannot be read unshaped are still shaped.
inline QFont plainFont(const QString& family, int pixelSize, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}
