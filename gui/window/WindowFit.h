#pragma once

#include <QGroupBox>
#include <QHBoxLayout>
#include <QList>
#include <QScrollArea>
#include <QSize>
#include <QWidget>

#include "ValueSlider.h"

// Lays the window's contents out for the room there is. Where they fit nothing changes.
// Where they are too wide, the sliders get shorter, all ten alike, as far as needed; where
// the general and the feedback frames side by side are wider than the room, the comment and
// the panel get narrower (their lines wrap), the panel first, down to two fifths of its
// width, then the comment, down to half. What still does not fit is reached by scrolling.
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
        QWidget* comment;
        QWidget* panel;
    };

    // The track length below which the sliders are not shortened: still usable by mouse.
    static constexpr int shortestSlider = 100;

    // Takes the comment's and the panel's present fixed widths as their widths where all fits.
    explicit WindowFit(const Parts& parts);

    // Lays the contents out for `room` and returns the window's size there.
    QSize sizeFor(const QSize& room);

private:
    // Lays the contents out as narrow as fits `contentsWidth`, and no narrower; returns
    // their size, wider than asked only where even the shortest sliders and the narrowest
    // text areas do not fit.
    QSize layOutFor(int contentsWidth);
    void setSliderLength(int length);
    // Takes `squeeze` pixels from the widths of the comment and the feedback panel.
    void setTextSqueeze(int squeeze);
    int narrowestPanel() const;
    // Lets the layouts take their children's new sizes.
    void relayOut();

    Parts parts_;
    int commentWidth_;
    int panelWidth_;
};
