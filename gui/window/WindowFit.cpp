#include "WindowFit.h"

#include <QLayout>
#include <QStyle>
#include <algorithm>

WindowFit::WindowFit(const Parts& parts)
    : parts_(parts),
      commentWidth_(parts.comment->minimumWidth()),
      panelWidth_(parts.panel->minimumWidth()) {}

QSize WindowFit::sizeFor(const QSize& room) {
    const int bar =
        parts_.area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, parts_.area);
    // The height does not change with the squeeze: it alone says whether to scroll down.
    QSize contents = layOutFor(QWIDGETSIZE_MAX);
    const bool scrollsDown = contents.height() > room.height();
    const int width = room.width() - (scrollsDown ? bar : 0);
    if (contents.width() > width) contents = layOutFor(width);
    const bool scrollsAcross = contents.width() > width;
    // Where the screen is large enough the window keeps its usual smallest size.
    const QSize least = QSize(800, 500).boundedTo(room);
    return QSize(contents.width() + (scrollsDown ? bar : 0),
                 contents.height() + (scrollsAcross ? bar : 0))
        .boundedTo(room)
        .expandedTo(least);
}

void WindowFit::relayOut() {
    // Before the first show the layouts do not hear of their children's changes.
    for (QGroupBox* frame : {parts_.leftEar, parts_.rightEar, parts_.general, parts_.feedback}) {
        frame->layout()->invalidate();
        frame->updateGeometry();
    }
    parts_.earRow->invalidate();
    parts_.lowerRow->invalidate();
    parts_.content->layout()->invalidate();
}

void WindowFit::setSliderLength(int length) {
    for (ValueSlider* slider : parts_.sliders) slider->setLength(length);
    relayOut();
}

int WindowFit::narrowestPanel() const {
    // Two fifths: the panel's longest lines wrap once, and the lower row of a 1280 x 720
    // screen at 125 % still fits beside the general frame.
    return panelWidth_ * 2 / 5;
}

void WindowFit::setTextSqueeze(int squeeze) {
    // The panel first: the general frame's width is mostly that of its top row, so a
    // narrower comment seldom makes room.
    const int fromPanel = std::min(squeeze, panelWidth_ - narrowestPanel());
    parts_.panel->setFixedWidth(panelWidth_ - fromPanel);
    parts_.comment->setFixedWidth(commentWidth_ - std::min(squeeze - fromPanel, commentWidth_ / 2));
    relayOut();
}

QSize WindowFit::layOutFor(int contentsWidth) {
    const QMargins margins = parts_.content->layout()->contentsMargins();
    const int width = contentsWidth - margins.left() - margins.right();
    for (QGroupBox* frame : {parts_.leftEar, parts_.rightEar, parts_.general, parts_.feedback}) {
        frame->setMinimumWidth(0);
        frame->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    setSliderLength(ValueSlider::fullLength);
    setTextSqueeze(0);

    // The ears: all ten sliders shorten alike, each ear by what its half of the row is over.
    const int ears = parts_.earRow->sizeHint().width();
    if (ears > width) {
        const int squeeze =
            std::min((ears - width + 1) / 2, ValueSlider::fullLength - shortestSlider);
        setSliderLength(ValueSlider::fullLength - squeeze);
    }
    // The lower row: the comment and the panel narrow, by the least squeeze that fits;
    // `enough` always fits or is the most there is.
    if (parts_.lowerRow->sizeHint().width() > width) {
        int tooLittle = 0;
        int enough = panelWidth_ - narrowestPanel() + commentWidth_ / 2;
        while (enough - tooLittle > 1) {
            const int middle = (tooLittle + enough) / 2;
            setTextSqueeze(middle);
            (parts_.lowerRow->sizeHint().width() <= width ? enough : tooLittle) = middle;
        }
        setTextSqueeze(enough);
    }

    // Both rows as wide as the wider one. The ears take equal halves of theirs; below, the
    // frames meet where the ears meet unless one of them needs more.
    const int earsWidth = parts_.earRow->sizeHint().width();
    const int lowerWidth = parts_.lowerRow->sizeHint().width();
    const int row = std::max(earsWidth, lowerWidth);
    const int spacing =
        earsWidth - parts_.leftEar->sizeHint().width() - parts_.rightEar->sizeHint().width();
    const int ear = (row - spacing) / 2;
    parts_.leftEar->setFixedWidth(ear);
    parts_.rightEar->setFixedWidth(ear);
    const int general = parts_.general->sizeHint().width();
    const int feedback = parts_.feedback->sizeHint().width();
    const int lowerSpacing = lowerWidth - general - feedback;
    const int meeting = std::clamp(ear, general, std::max(general, row - lowerSpacing - feedback));
    parts_.general->setFixedWidth(meeting);
    parts_.feedback->setFixedWidth(std::max(feedback, row - lowerSpacing - meeting));
    relayOut();
    parts_.content->layout()->activate();  // with a fixed-size layout this also sizes the contents
    return parts_.content->layout()->totalSizeHint();
}
