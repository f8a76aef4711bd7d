// A bare Qt window with the program's title: what start-up costs without the program's own
// work, for comparison in the start-up benchmark.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Zelvaro");
    window.resize(800, 600);
    window.show();
    return application.exec();
}
