#pragma once

// A small form library over Qt Widgets with the behaviour the demonstration window
// relies on: handlers that run nested when the program clicks a button or sets a
// text, one default error handler at the outermost level, texts that compare before
// they change, and a paint box whose canvas can be drawn on at any time.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <QFont>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

#include "engine/Picture.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

using TNotifyEvent = std::function<void()>;

// The application object: its title and the default error handler.
class TApplication {
public:
    static TApplication& Instance();

    QString Title;  // captions the message boxes

    // Runs an event handler. A handler that raises another control's event (a click
    // performed in code, a text set by the program) runs it nested; an error passes
    // up through every nested handler to the outermost, which ends with it and shows
    // its message. The window stays usable.
    void Dispatch(const TNotifyEvent& handler);

    // The stop box with an OK button, captioned with Title; a full stop is appended
    // when the message's last character sorts after '.'.
    void ShowError(const QString& message);

    // Takes the place of the message box when set (tests record the messages).
    std::function<void(const QString& caption, const QString& text)> MessageBoxHook;

private:
    int depth_ = 0;
};

// The installed font that stands in for a font the layout names: "MS Sans Serif" and
// "ARIAL CYR" by Liberation Sans, "COURIER NEW CYR" by Liberation Mono. A negative
// height is the character height in pixels, as the layout stores it.
QFont LayoutFont(const QString& name, int height);

class TControl {
public:
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    virtual void SetWidth(int width);
    virtual void SetHeight(int height);
    void SetFont(const QFont& font);
    QWidget* Widget() const { return widget_; }

protected:
    explicit TControl(QWidget* widget) : widget_(widget) {}
    QWidget* widget_;  // owned by the form's widget
};

class TLabel : public TControl {
public:
    explicit TLabel(QWidget* parent);
    QString Caption() const;
    void SetCaption(const QString& caption);  // the label takes the caption's size

private:
    QLabel* label_;
};

class TEdit : public TControl {
public:
    explicit TEdit(QWidget* parent);
    QString Text() const;
    // Nothing happens when the edit holds the text already; otherwise OnChange runs
    // at once, nested in the caller, as it does when the user types.
    void SetText(const QString& text);
    TNotifyEvent OnChange;

private:
    QLineEdit* edit_;
};

// Space, Enter and Return press a focused button, as a click does.
class TButton : public TControl {
public:
    explicit TButton(QWidget* parent);
    void SetCaption(const QString& caption);
    QString Caption() const;
    // Runs OnClick at once, nested in the caller, as a click by the user does; the
    // focus does not move.
    void Click();
    TNotifyEvent OnClick;

private:
    QPushButton* button_;
};

class TListBox : public TControl {
public:
    explicit TListBox(QWidget* parent);
    void SetItemHeight(int height);
    void Clear();
    void Add(const QString& item);
    QStringList Items() const;

private:
    QListWidget* list_;
};

class TMemo : public TControl {
public:
    explicit TMemo(QWidget* parent);  // editable, no scroll bars; Tab moves the focus on
    void AddLine(const QString& line);
    QStringList Lines() const;

private:
    QPlainTextEdit* memo_;
};

// A picture held for drawing; empty (0 x 0) until loaded.
class TBitmap {
public:
    // Throws TPictureError with the loader's message; the bitmap is then empty.
    void LoadFromFile(const std::string& fileName);
    int Width() const { return picture_.Width(); }
    int Height() const { return picture_.Height(); }
    const TPicture& Picture() const { return picture_; }
    // The colour at x, y; white outside the bitmap.
    QRgb Color(std::int64_t x, std::int64_t y) const;
    QImage Image() const;

private:
    TPicture picture_;
};

// A box whose canvas keeps what was drawn on it. The canvas covers only the part of the
// box that its parent's client area shows, so a box far larger than the window costs no
// more than the window.
class TPaintBox : public TControl {
public:
    explicit TPaintBox(QWidget* parent);
    // Copies the bitmap's rectangle onto the canvas rectangle, stretched with each
    // pixel repeated (no smoothing), clipped to the box's current size and to what its
    // parent shows of it. Nothing else of the canvas changes, and no background is
    // filled. Outside a paint this asks for one; a paint shows the canvas when OnPaint
    // has run.
    void StretchDraw(const QRect& target, const TBitmap& bitmap, const QRect& source);
    // Asks for a paint. A box of no size gets no paint from the window system, so
    // OnPaint runs here at once instead.
    void Invalidate();
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    const QImage& Canvas() const { return canvas_; }
    TNotifyEvent OnPaint;

private:
    class View;

    // Where the canvas lies in the box.
    QRect CanvasRect() const { return {canvasOrigin_, canvas_.size()}; }
    void FitCanvas();

    QImage canvas_;
    QPoint canvasOrigin_;  // in box coordinates
    bool painting_ = false;  // OnPaint is running
};

// The top-left corner of a frame that sits centred in the area: the client area with the
// margins the window system draws around it.
QPoint CentredFramePosition(const QSize& client, const QMargins& frame, const QRect& area);

// A form: a top-level window with a fixed client area and a dialog frame (a close
// button, no minimise or maximise), its frame centred on the screen when shown.
class TForm {
public:
    TForm(const QString& caption, int clientWidth, int clientHeight, const QFont& font);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    void Show();
    // The order in which Tab moves the focus, first to last.
    void SetTabOrder(std::initializer_list<const TControl*> controls);
    QWidget* Widget() const;

private:
    class Window;
    std::unique_ptr<Window> window_;
};
