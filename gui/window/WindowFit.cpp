#include "WindowFit.h"

#include <QFontMetrics>
#include <QLayout>
#include <QStyle>
#include <algorithm>

WindowFit::WindowFit(const Parts& parts, int commentLines, int panelLines)
    : parts_(parts),
      commentSize_(parts.comment->minimumSize()),
      panelSize_(parts.panel->minimumSize()),
      commentLines_(commentLines),
      panelLines_(panelLines),
      lineSpacing_(QFontMetrics(parts.comment->font()).lineSpacing()) {}

QSize WindowFit::sizeFor(const QSize& room) {
    const int bar =
        parts_.area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, parts_.area);
    // All in view where the squeeze allows; else the rest is reached by scrolling, and a
    // scroll bar takes its room from the other way.
    int width = room.width();
    int height = room.height();
    QSize contents = layOutFor(width, height);
    bool scrollsDown = contents.height() > height;
    if (scrollsDown) {
        width -= bar;
        contents = layOutFor(width, QWIDGETSIZE_MAX);
    }
    const bool scrollsAcross = contents.width() > width;
    if (scrollsAcross && !scrollsDown) {
        height -= bar;
        contents = layOutFor(width, height);
        if (contents.height() > height) {
            scrollsDown = true;
            width -= bar;
            contents = layOutFor(width, QWIDGETSIZE_MAX);
        }
    }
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

namespace {

// The panel's widths where it narrows: two fifths, where its longest lines wrap once and
// the lower row of a 1280 x 720 screen at 125 % still fits beside the general frame; and a
// third, its least.
int twoFifths(int width) { return width * 2 / 5; }
int third(int width) { return width / 3; }

}  // namespace

int WindowFit::mostTextSqueeze(bool labelsOnTwoLines) const {
    const int panel = panelSize_.width();
    return panel - twoFifths(panel) + commentSize_.width() / 2 +
           (labelsOnTwoLines ? twoFifths(panel) - third(panel) : 0);
}

void WindowFit::setTextSqueeze(int squeeze) {
    // The panel first: the general frame's width is mostly that of its top row, so a
    // narrower comment seldom makes room.
    const int panel = panelSize_.width();
    const int fromPanel = std::min(squeeze, panel - twoFifths(panel));
    const int fromComment = std::min(squeeze - fromPanel, commentSize_.width() / 2);
    const int further =
        std::min(squeeze - fromPanel - fromComment, twoFifths(panel) - third(panel));
    parts_.panel->setFixedWidth(panel - fromPanel - further);
    parts_.comment->setFixedWidth(commentSize_.width() - fromComment);
    relayOut();
}

void WindowFit::setLabelsOnTwoLines(bool two) {
    for (QLabel* label : parts_.twoLineLabels) {
        label->setWordWrap(two);
        if (!two) {
            label->setMinimumSize(0, 0);
            label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            continue;
        }
        // Broken at the last space between words, as wide as the wider line.
        const QString text = label->text();
        const QString words = text.trimmed();
        if (!words.contains(' ')) continue;
        const int cut = static_cast<int>(text.indexOf(words) + words.lastIndexOf(' '));
        const QFontMetrics metrics(label->font());
        const int wider = std::max(metrics.horizontalAdvance(text.left(cut)),
                                   metrics.horizontalAdvance(text.mid(cut + 1)));
        label->setFixedSize(wider + 1, label->heightForWidth(wider + 1));
    }
    relayOut();
}

int WindowFit::mostLineSqueeze() const {
    return commentLines_ - fewestCommentLines + panelLines_ - fewestPanelLines;
}

void WindowFit::setLineSqueeze(int lines) {
    const int fromComment = std::min(lines, commentLines_ - fewestCommentLines);
    const int fromPanel = std::min(lines - fromComment, panelLines_ - fewestPanelLines);
    parts_.comment->setFixedHeight(commentSize_.height() - fromComment * lineSpacing_);
    parts_.panel->setFixedHeight(panelSize_.height() - fromPanel * lineSpacing_);
    relayOut();
}

template <class Set, class Fits>
void WindowFit::leastThatFits(int most, Set set, Fits fits) {
    set(most);
    if (!fits()) return;
    int tooLittle = -1;
    int enough = most;
    while (enough - tooLittle > 1) {
        const int middle = (tooLittle + enough) / 2;
        set(middle);
        (fits() ? enough : tooLittle) = middle;
    }
    set(enough);
}

QSize WindowFit::layOutFor(int contentsWidth, int contentsHeight) {
    const QMargins margins = parts_.content->layout()->contentsMargins();
    const int width = contentsWidth - margins.left() - margins.right();
    for (QGroupBox* frame : {parts_.leftEar, parts_.rightEar, parts_.general, parts_.feedback}) {
        frame->setMinimumWidth(0);
        frame->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    setSliderLength(ValueSlider::fullLength);
    setLabelsOnTwoLines(false);
    setTextSqueeze(0);
    setLineSqueeze(0);

    // The ears: all ten sliders shorten alike, each ear by what its half of the row is over.
    const int ears = parts_.earRow->sizeHint().width();
    if (ears > width) {
        const int squeeze =
            std::min((ears - width + 1) / 2, ValueSlider::fullLength - shortestSlider);
        setSliderLength(ValueSlider::fullLength - squeeze);
    }
    // The lower row: the comment and the panel narrow by the least squeeze that fits, the
    // longer labels on two lines where the narrowest text areas alone are not enough.
    const auto lowerFits = [this, width] { return parts_.lowerRow->sizeHint().width() <= width; };
    const auto squeezeText = [this](int squeeze) { setTextSqueeze(squeeze); };
    if (!lowerFits()) {
        leastThatFits(mostTextSqueeze(false), squeezeText, lowerFits);
        if (!lowerFits()) {
            setLabelsOnTwoLines(true);
            leastThatFits(mostTextSqueeze(true), squeezeText, lowerFits);
        }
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

    // The height: the comment, then the panel, show fewer lines, by the least that fits.
    QLayout* rows = parts_.content->layout();
    const auto laidOut = [this, rows] {
        relayOut();
        rows->activate();  // with a fixed-size layout this also sizes the contents
        return rows->totalSizeHint();
    };
    if (laidOut().height() > contentsHeight) {
        leastThatFits(
            mostLineSqueeze(), [this](int lines) { setLineSqueeze(lines); },
            [&] { return laidOut().height() <= contentsHeight; });
    }
    return laidOut();
}
