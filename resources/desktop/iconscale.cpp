// SPDX-License-Identifier: MIT
// iconscale: scales the 32 x 32 program icon for the desktop's icon theme.
// The icon is pixel art, so when enlarged each pixel becomes a block (no
// smoothing).
//   iconscale <in.png> <size> <out.png>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: iconscale <in.png> <size> <out.png>\n");
        return 2;
    }
    QImage in(QString::fromLocal8Bit(argv[1]));
    int size = std::atoi(argv[2]);
    if (in.isNull() || size <= 0 || size > 1024) {
        std::fprintf(stderr, "iconscale: cannot read %s or bad size %s\n", argv[1], argv[2]);
        return 1;
    }
    // Reduced sizes are averaged: dropping pixels would lose thin strokes.
    const auto how = size < in.width() ? Qt::SmoothTransformation : Qt::FastTransformation;
    QImage out = in.convertToFormat(QImage::Format_ARGB32).scaled(size, size, Qt::IgnoreAspectRatio, how);
    if (!out.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "iconscale: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
