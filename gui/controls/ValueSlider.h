#pragma once

#include <QSlider>
#include <QString>
#include <QWidget>

// A horizontal slider that shows its value above the handle. Values have a fixed number
// of decimals (0 for percent, 2 for kilohertz); the arrow keys and a click on the track
// move one whole unit, Ctrl with an arrow the smallest step (1 %, 10 Hz), PageUp and
// PageDown a large one (10 %, 5 kHz); Home and End go to the ends. A changed value is reported once
// per pass of the event loop, with the value current then, whether the user or the program changed
// it. Screen readers get the value as shown, with its unit ("20.00 kHz"), not the slider's internal
// step count.
class ValueSlider : public QWidget {
    Q_OBJECT

public:
    ValueSlider(double minimum, double maximum, int decimals, double initial, const QString& unit,
                QWidget* parent = nullptr);

    // The track's usual length in pixels; shorter only where the window must fit a screen.
    static constexpr int fullLength = 600;

    // The value as shown: whole number, or rounded to the slider's decimals.
    double value() const;
    // Clamps into the range. A changed value is reported on the next pass of the loop.
    void setValue(double value);
    QString text() const;
    // The shown value with its unit, as a screen reader reads it: "20.00 kHz", "5 %".
    QString spokenText() const;
    double minimum() const;
    double maximum() const;
    // What an arrow key or a click on the track moves, in the slider's unit.
    double step() const;
    // The smallest difference of two values, in the slider's unit: 0.01 (10 Hz) for kHz.
    double resolution() const;
    const QString& unit() const { return unit_; }

    // Sets the track's length in pixels.
    void setLength(int pixels);
    int length() const;

    QSlider* slider() const { return slider_; }

signals:
    // The new value as shown; receivers read the sliders they need themselves.
    void changed(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleReport();
    // PageUp's and PageDown's step, in the track's steps.
    int largeStep() const;
    // The keys and their steps, for screen readers.
    QString keysDescription() const;
    void report();

    QSlider* slider_;
    int decimals_;
    QString unit_;
    double scale_;  // slider steps per unit
    bool reportPending_ = false;
};
