#pragma once
#include <QByteArray>
#include <QRandomGenerator>

// `size` bytes of any value, the same for the same `seed`.
inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}
