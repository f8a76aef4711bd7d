/*
 * Keeps a decimal value in an integer QSlider by way of a power-of-ten scale and paints it as text
 * in a strip left free above the track. Whether the user or setValue moves the slider, its
 * valueChanged signal repaints the text and queues one report, which emits the value current when
 * it runs.
 */
#include "ValueSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kLength = 600;
}

ValueSlider::ValueSlider(double minimum, double maximum, int decimals, double initial,
                         QWidget* parent)
    : QWidget(parent),
      slider_(new QSlider(Qt::Horizontal, this)),
      decimals_(decimals),
      scale_(std::pow(10.0, decimals)) {
    const int strip = fontMetrics().height() + 2;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, strip, 0, 0);
    layout->addWidget(slider_);
    slider_->setMinimumWidth(kLength);
    // Slider steps count the last decimal: with two decimals the scale is 100. Rounding matters,
    // since 0.29 * 100 comes out just below 29 and a bare cast would make it 28.
    slider_->setRange(static_cast<int>(std::lround(minimum * scale_)),
                      static_cast<int>(std::lround(maximum * scale_)));
    slider_->setSingleStep(static_cast<int>(scale_));
    slider_->setPageStep(static_cast<int>(scale_));
    slider_->setValue(static_cast<int>(std::lround(initial * scale_)));
    // Connected after the initial value is set, so construction itself reports nothing.
    connect(slider_, &QSlider::valueChanged, this, [this] {
        update();
        scheduleReport();
    });
}

double ValueSlider::value() const { return slider_->value() / scale_; }

void ValueSlider::setValue(double value) {
    // QSlider clamps into its range and emits only when the value really changes.
    slider_->setValue(static_cast<int>(std::lround(value * scale_)));
}

QString ValueSlider::text() const { return QString::number(value(), 'f', decimals_); }

void ValueSlider::scheduleReport() {
    if (!reportPending_) {
        // Further changes before the queued call runs find the flag set and queue nothing more.
        reportPending_ = true;
        QMetaObject::invokeMethod(this, &ValueSlider::report, Qt::QueuedConnection);
    }
}

void ValueSlider::report() {
    // Cleared before emitting, so that a receiver that changes the value again gets another
    // report.
    reportPending_ = false;
    emit changed(text());
}

void ValueSlider::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    option.initFrom(slider_);
    option.orientation = Qt::Horizontal;
    option.minimum = slider_->minimum();
    option.maximum = slider_->maximum();
    option.sliderPosition = slider_->sliderPosition();
    option.sliderValue = slider_->value();
    const QRect handle = slider_->style()->subControlRect(QStyle::CC_Slider, &option,
                                                          QStyle::SC_SliderHandle, slider_);
    const QString shown = text();
    const int width = fontMetrics().horizontalAdvance(shown);
    const int centre = slider_->x() + handle.center().x();
    // Centred over the handle but kept inside the widget. The inner max covers text wider than the
    // widget: std::clamp needs an upper bound not below the lower one.
    const int left = std::clamp(centre - width / 2, 0, std::max(0, this->width() - width));
    QPainter painter(this);
    painter.drawText(QRect(left, 0, width, slider_->y()), Qt::AlignCenter, shown);
}
