#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace nembra::testing {

// An image file of one colour in `format` ("PNG", "JPG"). Header only: the suites that use it
// link Qt's GUI module.
inline QByteArray testImage(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray testPng(int width, int height) {
    return testImage(width, height, "PNG");
}

}  // namespace nembra::testing
