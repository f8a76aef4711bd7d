#pragma once

#include <QString>
#include <QWidget>
#include <array>

// Tells assistive technology of each new line of the feedback panel. A screen reader
// ignores text added to a panel that has no focus; a notification that appears it speaks
// wherever the focus is. Errors too are notifications: Orca speaks an alert only when it
// is a window of its own, and says nothing of one that appears inside the window.
// Takes no room and no input.
class PanelAnnouncer : public QWidget {
    Q_OBJECT

public:
    explicit PanelAnnouncer(QWidget* parent);

    void announce(const QString& line);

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
};
