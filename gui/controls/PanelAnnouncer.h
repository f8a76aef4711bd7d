#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>
#include <array>
#include <deque>
#include <utility>

// Tells assistive technology of each new line of the feedback panel. A screen reader
// ignores text added to a panel that has no focus, so each line is announced wherever the
// focus is: from Qt 6.8 on as an announcement (a UI Automation notification on Windows, an
// AT-SPI announcement on Linux), errors assertive and the rest polite; with older Qt as a
// notification object that appears (Orca speaks an alert only when it is a window of its
// own, and says nothing of one that appears inside the window). Takes no room and no input.
class PanelAnnouncer : public QWidget {
    Q_OBJECT

public:
    explicit PanelAnnouncer(QWidget* parent);

    enum class Urgency { polite, assertive };
    void announce(const QString& line, Urgency urgency);

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
private:
    void announceNext();

    // Orca drops an announcement that follows another of the same program within 0.1 s,
    // as a save's lines do: each waits until the one before is that far behind.
    static constexpr int spacingMs = 150;
    std::deque<std::pair<QString, Urgency>> waiting_;
    QTimer spacing_;
#else
    // One announced line. Each keeps its text until as many lines as the panel holds have
    // followed, so that a reader asking for it a moment later still hears that line.
    class Line : public QWidget {
    public:
        explicit Line(QWidget* parent);
        QString text;
    };

private:
    std::array<Line*, 11> lines_{};
    std::size_t next_ = 0;
#endif
};
