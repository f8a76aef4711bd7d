// What one long line costs the comment area (Qt offscreen): laying out a line without a place
// to wrap grows with the square of its length, which is why the comment is limited.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "CommentEdit.h"
#include "MainWindow.h"

namespace {

QString unbroken(int characters) { return QString(characters, u'x'); }

// Inserting one unbroken line into a plain text area of the comment's size, laid out.
void BM_LayOutUnbrokenLine(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.resize(400, 200);
    edit.show();
    const QString line = unbroken(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        edit.clear();
        edit.insertPlainText(line);
        QCoreApplication::processEvents();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayOutUnbrokenLine)
    ->RangeMultiplier(2)
    ->Range(2500, 40000)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

// One key typed and taken back in a comment that is one unbroken line just below the limit.
void BM_TypeIntoFullComment(benchmark::State& state) {
    CommentEdit edit(MainWindow::commentLimit);
    edit.resize(400, 200);
    edit.show();
    edit.setPlainText(unbroken(MainWindow::commentLimit - 1));
    edit.moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent type(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QCoreApplication::sendEvent(&edit, &type);
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(&edit, &erase);
        QCoreApplication::processEvents();
    }
    if (edit.length() != MainWindow::commentLimit - 1) state.SkipWithError("typing failed");
}
BENCHMARK(BM_TypeIntoFullComment)->Unit(benchmark::kMillisecond);

// A paste of 1 MiB on one line, refused.
void BM_PasteOneMebibyte(benchmark::State& state) {
    CommentEdit edit(MainWindow::commentLimit);
    edit.resize(400, 200);
    edit.show();
    QApplication::clipboard()->setText(unbroken(1 << 20));
    for (auto _ : state) {
        edit.paste();
        QCoreApplication::processEvents();
    }
    if (edit.length() != 0) state.SkipWithError("the paste was taken");
}
BENCHMARK(BM_PasteOneMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace
