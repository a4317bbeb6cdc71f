// The bare Qt program the gadget is measured against: one window with one
// label, the panel's size, nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label("Bare Qt");
    label.setWindowTitle("Bare Qt");
    label.setAlignment(Qt::AlignCenter);
    label.resize(640, 400);
    label.move(660, 0);  // beside the gadget's window, which starts at the top left
    label.show();
    return app.exec();
}
