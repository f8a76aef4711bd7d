#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A ring around whichever control inside `area` has the focus: 2 px of black, one pixel
// clear of the control, drawn above the controls and passing clicks through. The styles
// show focus differently from control to control, some in a single pixel, some (a text
// area, a slider at either end) hardly at all; this ring shows it alike everywhere, over
// 15:1 against the window's grey.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    explicit FocusRing(QWidget* area);

    // Width of the ring, and the gap between it and the control.
    static constexpr int thickness = 2;
    static constexpr int gap = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();

    QWidget* area_;
    QPointer<QWidget> target_;
    // The target and its frames, watched for moves; kept apart from the target, which may be
    // gone by the time the focus moves on.
    QList<QPointer<QWidget>> watched_;
};
