#pragma once

#include <QSlider>
#include <QString>
#include <QWidget>

// A horizontal slider that shows its value above the handle. Values have a fixed number
// of decimals (0 for percent, 2 for kilohertz); the arrow keys and a click on the track
// move one whole unit. A changed value is reported once per pass of the event loop, with
// the value current then, whether the user or the program changed it.
class ValueSlider : public QWidget {
    Q_OBJECT

public:
    ValueSlider(double minimum, double maximum, int decimals, double initial,
                QWidget* parent = nullptr);

    // The value as shown: whole number, or rounded to the slider's decimals.
    double value() const;
    // Clamps into the range. A changed value is reported on the next pass of the loop.
    void setValue(double value);
    QString text() const;

    QSlider* slider() const { return slider_; }

signals:
    // The new value as shown; receivers read the sliders they need themselves.
    void changed(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleReport();
    void report();

    QSlider* slider_;
    int decimals_;
    double scale_;  // slider steps per unit
    bool reportPending_ = false;
};
