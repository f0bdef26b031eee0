/*
 * Wraps Qt widgets in small controls whose events are plain function objects, and runs those
 * through one dispatcher, so that an error from nested handlers ends in a single message box. Each
 * control creates its widget under the parent it is given and keeps a plain pointer to it. Input
 * by the user comes in as Qt signals or paint events and goes to the dispatcher, while changes
 * made in code call it directly. The paint box adds a stored canvas: drawing writes pixels there,
 * and a paint copies them to the window. The form fixes its size and centres itself on the screen.
 */
#include "Forms.h"

#include <exception>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QWidget>
#include <QWindow>

#include "platform/BmpFile.h"

// ---- application ----

TApplication& TApplication::Instance()
{
    static TApplication application;
    return application;
}

// depth_ counts the handlers now running. When a start-up handler clicks one button, whose handler
// clicks another, it goes 1, 2, 3; an error thrown at 3 is passed on at 3 and 2 and shown at 1.
void TApplication::Dispatch(const TNotifyEvent& handler)
{
    if (!handler)
        return;
    if (depth_ > 0) {
        // Nested: an error ends this handler and goes on up to the outermost one.
        ++depth_;
        try {
            handler();
        } catch (...) {
            --depth_;
            throw;
        }
        --depth_;
        return;
    }
    depth_ = 1;
    try {
        handler();
    } catch (const std::exception& error) {
        // Back to zero before the box opens: its own event loop may deliver further events, and
        // those must count as outermost to have their own errors shown.
        depth_ = 0;
        ShowError(QString::fromUtf8(error.what()));
        return;
    }
    depth_ = 0;
}

void TApplication::ShowError(const QString& message)
{
    QString text = message;
    // The comparison is by character code: a text ending in "p" gets a stop, one ending in "!"
    // (33, below 46) does not. back() needs a character, so the empty test comes first.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    if (MessageBoxHook) {
        MessageBoxHook(Title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title, text, QMessageBox::Ok);
    box.exec();
}

QFont LayoutFont(const QString& name, int height)
{
    const bool monospaced = name.compare(QStringLiteral("COURIER NEW CYR"), Qt::CaseInsensitive) == 0;
    QFont font(monospaced ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
    font.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    font.setPixelSize(height < 0 ? -height : height);
    // Whole-pixel advances, as the layout's platform draws text: 35 characters of the
    // monospaced font then fit a line of the memo.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// ---- controls ----

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height)
{
    widget_->setGeometry(left, top, width, height);
}

void TControl::SetWidth(int width)
{
    widget_->resize(width, widget_->height());
}

void TControl::SetHeight(int height)
{
    widget_->resize(widget_->width(), height);
}

void TControl::SetFont(const QFont& font)
{
    widget_->setFont(font);
}

TLabel::TLabel(QWidget* parent) : TControl(new QLabel(parent)), label_(static_cast<QLabel*>(widget_)) {}

QString TLabel::Caption() const
{
    return label_->text();
}

void TLabel::SetCaption(const QString& caption)
{
    if (label_->text() == caption)
        return;
    label_->setText(caption);
    label_->adjustSize();
}

TEdit::TEdit(QWidget* parent) : TControl(new QLineEdit(parent)), edit_(static_cast<QLineEdit*>(widget_))
{
    // Typing and pasting; a change by the program raises OnChange in SetText.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this] { TApplication::Instance().Dispatch(OnChange); });
}

QString TEdit::Text() const
{
    return edit_->text();
}

void TEdit::SetText(const QString& text)
{
    // This comparison also ends recursion: a handler may set its own edit's text, and the second
    // call, with an equal text, stops here.
    if (edit_->text() == text)
        return;
    {
        // Silences the widget's own signals for this one call; the block is lifted before OnChange
        // is raised below.
        const QSignalBlocker quiet(edit_);
        edit_->setText(text);
    }
    TApplication::Instance().Dispatch(OnChange);
}

namespace {

// Qt leaves Enter and Return to a dialog's default button; the layout's platform has
// them press the focused button.
class EnterPressedButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            click();
        else
            QPushButton::keyPressEvent(event);
    }
};

} // namespace

TButton::TButton(QWidget* parent)
    : TControl(new EnterPressedButton(parent)), button_(static_cast<QPushButton*>(widget_))
{
    button_->setAutoDefault(false);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { TApplication::Instance().Dispatch(OnClick); });
}

void TButton::SetCaption(const QString& caption)
{
    button_->setText(caption);
}

QString TButton::Caption() const
{
    return button_->text();
}

void TButton::Click()
{
    TApplication::Instance().Dispatch(OnClick);
}

namespace {

// Rows of one fixed height, as the layout gives it.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

} // namespace

TListBox::TListBox(QWidget* parent) : TControl(new QListWidget(parent)), list_(static_cast<QListWidget*>(widget_))
{
    list_->setUniformItemSizes(true);
}

void TListBox::SetItemHeight(int height)
{
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    list_->setItemDelegate(new FixedHeightDelegate(height, list_));
}

void TListBox::Clear()
{
    list_->clear();
}

void TListBox::Add(const QString& item)
{
    list_->addItem(item);
}

QStringList TListBox::Items() const
{
    QStringList items;
    for (int i = 0; i < list_->count(); ++i)
        items << list_->item(i)->text();
    return items;
}

TMemo::TMemo(QWidget* parent) : TControl(new QPlainTextEdit(parent)), memo_(static_cast<QPlainTextEdit*>(widget_))
{
    // The layout's memo takes no tabs, so Tab goes on round the controls.
    memo_->setTabChangesFocus(true);
    memo_->document()->setDocumentMargin(2);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TMemo::AddLine(const QString& line)
{
    memo_->appendPlainText(line);
}

QStringList TMemo::Lines() const
{
    const QString text = memo_->toPlainText();
    // Splitting an empty text would give a list of one empty string; an empty memo gives an empty
    // list.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// ---- bitmap and paint box ----

void TBitmap::LoadFromFile(const std::string& fileName)
{
    picture_ = TPicture();
    picture_ = LoadBmpFile(fileName);
}

QRgb TBitmap::Color(std::int64_t x, std::int64_t y) const
{
    const std::uint32_t color = picture_.Pixel(x, y);
    // The picture keeps red in the lowest byte, QRgb in the third: 0x00FF8040 becomes red 0x40,
    // green 0x80, blue 0xFF.
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QImage TBitmap::Image() const
{
    QImage image(picture_.Width(), picture_.Height(), QImage::Format_RGB32);
    for (int y = 0; y < picture_.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture_.Width(); ++x)
            line[x] = Color(x, y);
    }
    return image;
}

// The widget of a paint box: a paint runs the box's handler, then shows its canvas.
class TPaintBox::View final : public QWidget {
public:
    View(QWidget* parent, TPaintBox& box) : QWidget(parent), box_(box) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        {
            const QScopedValueRollback<bool> painting(box_.painting_, true);
            TApplication::Instance().Dispatch(box_.OnPaint);
        }
        // Opened only after OnPaint, since the handler may resize the box and so replace canvas_
        // and canvasOrigin_.
        QPainter painter(this);
        painter.drawImage(box_.canvasOrigin_, box_.canvas_);
    }

private:
    TPaintBox& box_;
};

// The view is built before this object's own members exist, so its constructor may store the
// reference but not use it.
TPaintBox::TPaintBox(QWidget* parent) : TControl(new View(parent, *this)) {}

// Makes the canvas match the visible part of the box and carries over the pixels that both cover.
// A box at (8, 24) in a 588x265 parent sees that parent as x -8..579 and y -24..240, so a 315x90
// box is wholly visible and gets a 315x90 canvas.
void TPaintBox::FitCanvas()
{
    QRect shown = widget_->rect();
    if (const QWidget* parent = widget_->parentWidget())
        shown &= parent->rect().translated(-widget_->pos());
    if (shown.isEmpty())
        shown = QRect();  // one empty canvas, wherever the box lies
    if (CanvasRect() == shown)
        return;
    QImage fitted;
    if (!shown.isEmpty()) {
        fitted = QImage(shown.size(), QImage::Format_ARGB32_Premultiplied);
        fitted.fill(Qt::transparent);
        if (!canvas_.isNull()) {
            QPainter painter(&fitted);
            // The old pixels keep their place in the box: if the visible part now starts at x 10
            // instead of 0, the old canvas is drawn at -10.
            painter.drawImage(canvasOrigin_ - shown.topLeft(), canvas_);
        }
    }
    canvas_ = fitted;
    canvasOrigin_ = shown.topLeft();
}

void TPaintBox::SetWidth(int width)
{
    if (width == Width())
        return;
    TControl::SetWidth(width);
    FitCanvas();
}

void TPaintBox::SetHeight(int height)
{
    if (height == Height())
        return;
    TControl::SetHeight(height);
    FitCanvas();
}

namespace {

// The source coordinate that the target coordinate `at` shows when `targetLength`
// pixels from `targetStart` show `sourceLength` from `sourceStart`: nearest neighbour,
// exact for a whole zoom factor.
std::int64_t SourceCoordinate(int at, int targetStart, int targetLength, int sourceStart, int sourceLength)
{
    // The product is taken in 64 bits and divided last. With 63 source pixels over 315, targets 0
    // to 4 give 0, 7 gives 441 / 315 = 1 and 314 gives 62. The caller ensures that targetLength is
    // above zero and the offset not negative.
    return sourceStart + (std::int64_t{at} - targetStart) * sourceLength / targetLength;
}

} // namespace

void TPaintBox::StretchDraw(const QRect& target, const TBitmap& bitmap, const QRect& source)
{
    // SetBounds and a resize of the parent do not refit the canvas, so it is done here before a
    // pixel is written.
    FitCanvas();
    if (target.isEmpty() || source.isEmpty())
        return;
    // Only the source pixels that land on the canvas are read.
    const QRect drawn = target & CanvasRect();
    if (drawn.isEmpty())
        return;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        const std::int64_t sourceY = SourceCoordinate(y, target.top(), target.height(), source.top(), source.height());
        auto* line = reinterpret_cast<QRgb*>(canvas_.scanLine(y - canvasOrigin_.y()));
        for (int x = drawn.left(); x <= drawn.right(); ++x) {
            const std::int64_t sourceX =
                SourceCoordinate(x, target.left(), target.width(), source.left(), source.width());
            line[x - canvasOrigin_.x()] = bitmap.Color(sourceX, sourceY);
        }
    }
    // A paint shows the canvas after its handler; asking for another would paint for ever.
    if (!painting_)
        widget_->update(drawn);
}

void TPaintBox::Invalidate()
{
    // Outside a paint the handler runs here with painting_ false, so if it gives the box a size
    // and draws, StretchDraw asks for a real paint.
    if (widget_->width() <= 0 || widget_->height() <= 0)
        TApplication::Instance().Dispatch(OnPaint);
    else
        widget_->update();
}

// ---- form ----

// The form's top-level widget. Where a window system frames windows it often tells the
// frame's margins only once the mapped window has its frame; the window is centred once
// more when they first change after it is shown, and left where it is from then on.
class TForm::Window final : public QWidget {
public:
    void ShowCentred()
    {
        // Centres with the margins known so far. The flag goes up after this move, which must not
        // use up the second centring, and before show(), whose events have to be checked.
        Centre();
        awaitingFrame_ = true;
        show();
    }

protected:
    bool event(QEvent* event) override
    {
        const bool placed = event->type() == QEvent::Move || event->type() == QEvent::Show;
        if (placed && awaitingFrame_ && FrameMargins() != centredFor_) {
            // Lowered before Centre, whose move can send a Move event back into this function.
            awaitingFrame_ = false;
            Centre();
        }
        return QWidget::event(event);
    }

private:
    QMargins FrameMargins() const
    {
        const QWindow* handle = windowHandle();
        return handle != nullptr ? handle->frameMargins() : QMargins();
    }

    void Centre()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        centredFor_ = FrameMargins();
        // For a top-level widget move() places the corner of the frame, not of the client area, so
        // the margins have to be part of the sum.
        move(CentredFramePosition(size(), centredFor_, screen->availableGeometry()));
    }

    QMargins centredFor_;
    bool awaitingFrame_ = false;
};

QPoint CentredFramePosition(const QSize& client, const QMargins& frame, const QRect& area)
{
    // A 588x265 client with margins of 1, 30, 1 and 1 is framed as 590x296; in a 1920x1040 area at
    // (0, 0) its corner goes to (665, 372).
    const QSize framed = client.grownBy(frame);
    return area.topLeft() + QPoint((area.width() - framed.width()) / 2, (area.height() - framed.height()) / 2);
}

TForm::TForm(const QString& caption, int clientWidth, int clientHeight, const QFont& font)
    : window_(std::make_unique<Window>())
{
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::MSWindowsFixedSizeDialogHint);
    window_->setWindowTitle(caption);
    window_->setFixedSize(clientWidth, clientHeight);
    window_->setFont(font);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Window type to
// delete it.
TForm::~TForm() = default;

QWidget* TForm::Widget() const
{
    return window_.get();
}

void TForm::Show()
{
    window_->ShowCentred();
}

void TForm::SetTabOrder(std::initializer_list<const TControl*> controls)
{
    const TControl* previous = nullptr;
    for (const TControl* control : controls) {
        // Links neighbours: A, B, C gives (A, B), then (B, C). Qt needs the pairs in this order to
        // form one chain.
        if (previous != nullptr)
            QWidget::setTabOrder(previous->Widget(), control->Widget());
        previous = control;
    }
}
