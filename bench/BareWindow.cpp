// A bare Qt window with the program's title: what start-up costs without the program's own
// work, for comparison in the start-up benchmark; with BARE_WINDOW_TEXT, with a line of text.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Zelvaro");
    window.resize(800, 600);
    // With BARE_WINDOW_TEXT set, one line of text: what the fonts' first use costs.
    if (std::getenv("BARE_WINDOW_TEXT") != nullptr) {
        (new QVBoxLayout(&window))->addWidget(new QLabel("Linkes Ohr"));
    }
    window.show();
    return application.exec();
}
