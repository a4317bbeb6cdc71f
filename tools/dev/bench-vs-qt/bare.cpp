// SPDX-License-Identifier: MIT
// Baseline (b): a bare Qt 6 Widgets program doing the gadget's drawing.
// A 640 x 400 picture; every PERIOD ms (10 unless given) an 88 x 178 box of
// it changes and is drawn at once with repaint(rect), as the gadget draws
// its hundredths digit. Pictures go to the X server inside the request
// (no MIT-SHM), as the gadget sends them.
//
//   bare [PERIOD_MS [TITLE [X Y]]]
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

// Where the box is: the panel's hundredths digit.
const QRect kBox(536, 190, 88, 178);

class Panel : public QWidget {
public:
    Panel() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // Four colours in bands, and the box in one of two looks.
        // Made the fastest way, row by row, so that the baseline's start-up
        // is not slowed by its own picture.
        a_ = QImage(640, 400, QImage::Format_RGB32);
        for (int y = 0; y < 400; ++y) {
            auto* row = reinterpret_cast<quint32*>(a_.scanLine(y));
            for (int x = 0; x < 640; ++x)
                row[x] = ((x / 40 + y / 40) & 1) ? 0xff203040u : ((y / 100) & 1) ? 0xff402010u : 0xff101010u;
        }
        b_ = a_.copy();
        const QRect inner = kBox.adjusted(8, 8, -8, -8);
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            auto* row = reinterpret_cast<quint32*>(b_.scanLine(y));
            for (int x = inner.left(); x <= inner.right(); ++x) row[x] = 0xffff9020u;
        }
    }
    void tick() {
        flip_ = !flip_;
        repaint(kBox);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const QRect r = e->rect();
        p.drawImage(r.topLeft(), flip_ ? b_ : a_, r);
    }

private:
    QImage a_, b_;
    bool flip_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    const int period = argc > 1 ? std::atoi(argv[1]) : 10;
    Panel panel;
    panel.setWindowTitle(argc > 2 ? argv[2] : "Bare Qt");
    panel.setFixedSize(640, 400);
    panel.move(argc > 4 ? std::atoi(argv[3]) : 660, argc > 4 ? std::atoi(argv[4]) : 0);
    panel.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &panel, [&panel] { panel.tick(); });
    timer.start(period);
    return app.exec();
}
