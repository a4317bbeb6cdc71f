// SPDX-License-Identifier: MIT
// icongen: draws one character, red on black, into a 32 x 32 picture of the
// 16 standard colours and writes it as an icon file (4-bit bitmap with an
// all-opaque mask), a PNG and a C++ include holding the icon file's bytes.
//
//   icongen <font file or family> <character, UTF-8> <out.ico> <out.inc> [out.png]

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kSuper = 8;  // supersampling factor for the coverage

// The 16 standard colours, in their usual order (0xRRGGBB).
constexpr uint32_t kColours[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr int kBlack = 0, kDarkRed = 1, kRed = 9;

void Put16(QByteArray& b, uint32_t v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: icongen <font file or family> <character> <out.ico> <out.inc> [out.png]\n");
        return 2;
    }
    // No display is needed: the picture is drawn in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString fontArg = QString::fromLocal8Bit(argv[1]);
    QString family = fontArg;
    if (QFile::exists(fontArg)) {
        int id = QFontDatabase::addApplicationFont(fontArg);
        QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            std::fprintf(stderr, "icongen: cannot load font file %s\n", argv[1]);
            return 1;
        }
        family = families.first();
    }
    const QString text = QString::fromUtf8(argv[2]);
    QFont font(family);
    font.setPixelSize(kSize * kSuper);

    // The glyph's outline, scaled to fill the picture with a one-pixel margin.
    QPainterPath path;
    path.addText(0, 0, font, text);
    QRectF box = path.boundingRect();
    if (box.isEmpty()) {
        std::fprintf(stderr, "icongen: the font has no outline for the character\n");
        return 1;
    }
    const double inner = (kSize - 2) * kSuper;
    const double scale = inner / std::max(box.width(), box.height());
    QImage cover(kSize * kSuper, kSize * kSuper, QImage::Format_Grayscale8);
    cover.fill(0);
    {
        QPainter p(&cover);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(kSize * kSuper / 2.0, kSize * kSuper / 2.0);
        p.scale(scale, scale);
        p.translate(-box.center());
        p.fillPath(path, Qt::white);
    }

    // Coverage per pixel: full strokes red, thin edges dark red, the rest black.
    std::vector<int> index(kSize * kSize, kBlack);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int sum = 0;
            for (int sy = 0; sy < kSuper; ++sy) {
                const uchar* line = cover.constScanLine(y * kSuper + sy);
                for (int sx = 0; sx < kSuper; ++sx) sum += line[x * kSuper + sx];
            }
            double c = sum / (255.0 * kSuper * kSuper);
            index[y * kSize + x] = c >= 0.45 ? kRed : (c >= 0.2 ? kDarkRed : kBlack);
        }
    }

    // Icon file: directory, one entry, bitmap header (double height for the
    // mask), colour table, 4-bit rows bottom-up, 1-bit mask rows (0 = opaque).
    const uint32_t xorStride = kSize / 2, andStride = 4;
    const uint32_t bmpBytes = 40 + 16 * 4 + xorStride * kSize + andStride * kSize;
    QByteArray ico;
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, 1);
    ico.append(char(kSize));
    ico.append(char(kSize));
    ico.append(char(16));
    ico.append(char(0));
    Put16(ico, 1);
    Put16(ico, 4);
    Put32(ico, bmpBytes);
    Put32(ico, 6 + 16);
    Put32(ico, 40);
    Put32(ico, kSize);
    Put32(ico, kSize * 2);
    Put16(ico, 1);
    Put16(ico, 4);
    Put32(ico, 0);
    Put32(ico, xorStride * kSize + andStride * kSize);
    Put32(ico, 0);
    Put32(ico, 0);
    Put32(ico, 16);
    Put32(ico, 0);
    for (uint32_t c : kColours) {
        ico.append(char(c & 0xFF));
        ico.append(char((c >> 8) & 0xFF));
        ico.append(char((c >> 16) & 0xFF));
        ico.append(char(0));
    }
    for (int row = kSize - 1; row >= 0; --row)
        for (int x = 0; x < kSize; x += 2) ico.append(char((index[row * kSize + x] << 4) | index[row * kSize + x + 1]));
    ico.append(QByteArray(int(andStride * kSize), '\0'));

    if (!WriteFile(QString::fromLocal8Bit(argv[3]), ico)) {
        std::fprintf(stderr, "icongen: cannot write %s\n", argv[3]);
        return 1;
    }
    QByteArray inc = "// Generated by icongen; do not edit.\n";
    for (int i = 0; i < ico.size(); ++i) {
        inc += QByteArray::number(uint8_t(ico[i]));
        inc += (i % 16 == 15) ? ",\n" : ", ";
    }
    inc += "\n";
    if (!WriteFile(QString::fromLocal8Bit(argv[4]), inc)) {
        std::fprintf(stderr, "icongen: cannot write %s\n", argv[4]);
        return 1;
    }
    if (argc > 5) {
        QImage png(kSize, kSize, QImage::Format_RGB32);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) png.setPixel(x, y, 0xFF000000u | kColours[index[y * kSize + x]]);
        if (!png.save(QString::fromLocal8Bit(argv[5]), "PNG")) {
            std::fprintf(stderr, "icongen: cannot write %s\n", argv[5]);
            return 1;
        }
    }
    return 0;
}
