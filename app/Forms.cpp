#include "Forms.h"

#include <exception>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QWidget>

#include "BmpFile.h"

// ---- application ----

TApplication& TApplication::Instance()
{
    static TApplication application;
    return application;
}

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
        depth_ = 0;
        ShowError(QString::fromUtf8(error.what()));
        return;
    }
    depth_ = 0;
}

void TApplication::ShowError(const QString& message)
{
    QString text = message;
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
    if (edit_->text() == text)
        return;
    {
        const QSignalBlocker quiet(edit_);
        edit_->setText(text);
    }
    TApplication::Instance().Dispatch(OnChange);
}

TButton::TButton(QWidget* parent) : TControl(new QPushButton(parent)), button_(static_cast<QPushButton*>(widget_))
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
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// ---- bitmap and paint box ----

void TBitmap::LoadFromFile(const std::string& fileName)
{
    picture_ = TPicture();
    picture_ = LoadBmpFile(fileName);
}

QImage TBitmap::Image() const
{
    QImage image(picture_.Width(), picture_.Height(), QImage::Format_RGB32);
    for (int y = 0; y < picture_.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture_.Width(); ++x) {
            const std::uint32_t color = picture_.Pixel(x, y);
            line[x] = qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        }
    }
    return image;
}

namespace {

// The widget of a paint box: a paint runs the box's handler, then shows its canvas.
class PaintBoxWidget final : public QWidget {
public:
    PaintBoxWidget(QWidget* parent, TPaintBox& box) : QWidget(parent), box_(box) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        TApplication::Instance().Dispatch(box_.OnPaint);
        QPainter painter(this);
        painter.drawImage(0, 0, box_.Canvas());
    }

private:
    TPaintBox& box_;
};

} // namespace

TPaintBox::TPaintBox(QWidget* parent) : TControl(new PaintBoxWidget(parent, *this)) {}

void TPaintBox::ResizeCanvas()
{
    const QSize size = widget_->size();
    if (canvas_.size() == size)
        return;
    if (size.isEmpty()) {
        canvas_ = QImage();
        return;
    }
    QImage resized(size, QImage::Format_ARGB32_Premultiplied);
    resized.fill(Qt::transparent);
    if (!canvas_.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, canvas_);
    }
    canvas_ = resized;
}

void TPaintBox::SetWidth(int width)
{
    if (width == Width())
        return;
    TControl::SetWidth(width);
    ResizeCanvas();
}

void TPaintBox::SetHeight(int height)
{
    if (height == Height())
        return;
    TControl::SetHeight(height);
    ResizeCanvas();
}

void TPaintBox::StretchDraw(const QRect& target, const TBitmap& bitmap, const QRect& source)
{
    ResizeCanvas();
    if (target.isEmpty() || source.isEmpty() || canvas_.isNull())
        return;
    const QImage part = bitmap.Image().copy(source).scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target.topLeft(), part);
    painter.end();
    widget_->update();
}

void TPaintBox::Invalidate()
{
    if (widget_->width() <= 0 || widget_->height() <= 0)
        TApplication::Instance().Dispatch(OnPaint);
    else
        widget_->update();
}

// ---- form ----

TForm::TForm(const QString& caption, int clientWidth, int clientHeight, const QFont& font)
    : window_(std::make_unique<QWidget>())
{
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::MSWindowsFixedSizeDialogHint);
    window_->setWindowTitle(caption);
    window_->setFixedSize(clientWidth, clientHeight);
    window_->setFont(font);
}

TForm::~TForm() = default;

void TForm::Show()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - window_->rect().center());
    }
    window_->show();
}

void TForm::SetTabOrder(std::initializer_list<const TControl*> controls)
{
    const TControl* previous = nullptr;
    for (const TControl* control : controls) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous->Widget(), control->Widget());
        previous = control;
    }
}
