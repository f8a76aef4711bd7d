#include "ValueSlider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// What assistive technology sees of a ValueSlider's track: a slider whose value is the
// value as shown, in the slider's unit, and whose value text carries the unit.
class ValueSliderAccessible : public QAccessibleWidget,
                              public QAccessibleValueInterface
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    ,
                              public QAccessibleAttributesInterface
#endif
{
public:
    ValueSliderAccessible(QSlider* track, ValueSlider* owner)
        : QAccessibleWidget(track, QAccessible::Slider), owner_(owner) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (type == QAccessible::AttributesInterface)
            return static_cast<QAccessibleAttributesInterface*>(this);
#endif
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return owner_->spokenText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return owner_->value(); }
    void setCurrentValue(const QVariant& value) override { owner_->setValue(value.toDouble()); }
    QVariant maximumValue() const override { return owner_->maximum(); }
    QVariant minimumValue() const override { return owner_->minimum(); }
    // The resolution, so that a reader says "4.00" for 4 kHz and each 10 Hz step counts.
    QVariant minimumStepSize() const override { return owner_->resolution(); }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Orca 48 no longer derives the digits from the step size: it reads the value text
    // from the "valuetext" attribute, else says the number rounded to whole units
    // ("4" for 4.01 kHz).
    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        if (key != QAccessible::Attribute::Custom) return {};
        return QVariant::fromValue(QHash<QString, QString>{{"valuetext", owner_->spokenText()}});
    }
#endif

private:
    ValueSlider* owner_;
};

QAccessibleInterface* accessibleForTrack(const QString&, QObject* object) {
    auto* track = qobject_cast<QSlider*>(object);
    auto* owner = track ? qobject_cast<ValueSlider*>(track->parentWidget()) : nullptr;
    return owner ? new ValueSliderAccessible(track, owner) : nullptr;
}

}  // namespace

ValueSlider::ValueSlider(double minimum, double maximum, int decimals, double initial,
                         const QString& unit, QWidget* parent)
    : QWidget(parent),
      slider_(new QSlider(Qt::Horizontal, this)),
      decimals_(decimals),
      unit_(unit),
      scale_(std::pow(10.0, decimals)) {
    static const bool factoryInstalled = (QAccessible::installFactory(&accessibleForTrack), true);
    (void)factoryInstalled;
    setFocusProxy(slider_);  // a label's buddy and focus given to the slider reach the track
    const int strip = fontMetrics().height() + 2;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, strip, 0, 0);
    layout->addWidget(slider_);
    slider_->setMinimumWidth(fullLength);
    slider_->setRange(static_cast<int>(std::lround(minimum * scale_)),
                      static_cast<int>(std::lround(maximum * scale_)));
    slider_->setSingleStep(static_cast<int>(scale_));
    slider_->setPageStep(static_cast<int>(scale_));
    slider_->setValue(static_cast<int>(std::lround(initial * scale_)));
    slider_->installEventFilter(this);  // the finer and the larger key steps
    slider_->setAccessibleDescription(keysDescription());
    // QSlider tells assistive technology of each change itself, once; readers then ask the
    // track's interface above for the value as shown.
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

QString ValueSlider::spokenText() const { return text() + ' ' + unit_; }

double ValueSlider::minimum() const { return slider_->minimum() / scale_; }

double ValueSlider::maximum() const { return slider_->maximum() / scale_; }

double ValueSlider::step() const { return slider_->singleStep() / scale_; }

double ValueSlider::resolution() const { return 1.0 / scale_; }

void ValueSlider::setLength(int pixels) {
    slider_->setMinimumWidth(pixels);
    layout()->invalidate();
    updateGeometry();
}

int ValueSlider::length() const { return slider_->minimumWidth(); }

int ValueSlider::largeStep() const {
    return static_cast<int>(std::lround((decimals_ == 0 ? 10 : 5) * scale_));
}

QString ValueSlider::keysDescription() const {
    const auto amount = [this](int steps) {
        const bool whole = steps % static_cast<int>(scale_) == 0;
        return QString::number(steps / scale_, 'f', whole ? 0 : decimals_) + ' ' + unit_;
    };
    QString keys = "Pfeiltasten: " + amount(slider_->singleStep());
    if (slider_->singleStep() > 1) keys += ", Strg+Pfeiltasten: " + amount(1);
    return keys + ", Bild auf/ab: " + amount(largeStep()) + ", Pos1/Ende: Anfang/Ende";
}

bool ValueSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched != slider_ || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool fine = key->modifiers() & Qt::ControlModifier;
    int steps = 0;
    switch (key->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            steps = fine ? 1 : 0;
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            steps = fine ? -1 : 0;
            break;
        case Qt::Key_PageUp:
            steps = largeStep();
            break;
        case Qt::Key_PageDown:
            steps = -largeStep();
            break;
        default:
            break;
    }
    if (steps == 0) return false;  // the slider's own keys: arrows, Home, End
    // QSlider clamps, and tells assistive technology of the new value itself.
    slider_->setValue(slider_->value() + steps);
    return true;
}

void ValueSlider::scheduleReport() {
    if (!reportPending_) {
        reportPending_ = true;
        QMetaObject::invokeMethod(this, &ValueSlider::report, Qt::QueuedConnection);
    }
}

void ValueSlider::report() {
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
    const int left = std::clamp(centre - width / 2, 0, std::max(0, this->width() - width));
    QPainter painter(this);
    painter.drawText(QRect(left, 0, width, slider_->y()), Qt::AlignCenter, shown);
}
