#pragma once

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QScrollArea>
#include <QSize>
#include <QWidget>

#include "ValueSlider.h"

// Lays the window's contents out for the room there is. Where they fit nothing changes.
// Where they are too wide, the sliders get shorter, all ten alike, as far as needed; where
// the general and the feedback frames side by side are wider than the room, the comment and
// the panel get narrower (their lines wrap), the panel first, down to two fifths of its
// width, then the comment, down to half; where that is not enough, the general frame's
// longer labels take two lines, and the panel narrows as far as then needed, down to a
// third. Where they are too high, the comment, then the panel show fewer lines, down to
// four and eight. What still does not fit is reached by scrolling, the text areas then at
// their full height.
class WindowFit {
public:
    // The contents in two rows of two frames, with what can shrink in them.
    struct Parts {
        QScrollArea* area;
        QWidget* content;
        QHBoxLayout* earRow;
        QHBoxLayout* lowerRow;
        QGroupBox* leftEar;
        QGroupBox* rightEar;
        QGroupBox* general;
        QGroupBox* feedback;
        QList<ValueSlider*> sliders;
        QList<QLabel*> twoLineLabels;  // the labels that may break onto two lines
        QWidget* comment;
        QWidget* panel;
    };

    // The track length below which the sliders are not shortened: still usable by mouse.
    static constexpr int shortestSlider = 100;
    // The fewest lines the comment and the panel show where the height is short.
    static constexpr int fewestCommentLines = 4;
    static constexpr int fewestPanelLines = 8;

    // Takes the comment's and the panel's present fixed sizes as theirs where all fits, and
    // `commentLines` and `panelLines` as the lines they show then.
    WindowFit(const Parts& parts, int commentLines, int panelLines);

    // Lays the contents out for `room` and returns the window's size there.
    QSize sizeFor(const QSize& room);

private:
    // Lays the contents out as narrow as fits `contentsWidth` and as low as fits
    // `contentsHeight`, and no narrower or lower; returns their size, larger than asked only
    // where even the shortest sliders and the smallest text areas do not fit.
    QSize layOutFor(int contentsWidth, int contentsHeight);
    void setSliderLength(int length);
    // Takes `squeeze` pixels from the widths of the comment and the feedback panel.
    void setTextSqueeze(int squeeze);
    int mostTextSqueeze(bool labelsOnTwoLines) const;
    // The labels that may break on two lines each, or back on one.
    void setLabelsOnTwoLines(bool two);
    // Takes `lines` lines from the comment's height, then from the panel's.
    void setLineSqueeze(int lines);
    int mostLineSqueeze() const;
    // Sets the least value in [0, most] for which `fits()` holds after `set(value)`, or
    // `most` where none does.
    template <class Set, class Fits>
    static void leastThatFits(int most, Set set, Fits fits);
    // Lets the layouts take their children's new sizes.
    void relayOut();

    Parts parts_;
    QSize commentSize_;
    QSize panelSize_;
    int commentLines_;
    int panelLines_;
    int lineSpacing_;
};
