// Keeps a painter view framed on its content while the view changes size, for
// as long as its last framing was a fit: content framed while the view was
// hidden (a project opened behind another tab, a session restored before the
// window is shown) is framed again at the shown size, and a user who has
// zoomed or panned keeps the view they chose.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class RefitOnResize : public QObject {
    Q_OBJECT
public:
    // `fit` frames the view; it is called on each resize while following.
    RefitOnResize(QWidget* view, std::function<void()> fit);

    // The view was just framed on its content: follow its size from now on.
    void fitted() { following = true; }
    // The user zoomed or panned: their view stays through resizes.
    void released() { following = false; }
    bool isFollowing() const { return following; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> fit;
    bool following = false;
};
