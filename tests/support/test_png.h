#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace nembra::testing {

// A PNG file of one colour. Header only: the suites that use it link Qt's GUI module.
inline QByteArray testPng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace nembra::testing
