/*
 * Builds the demonstration window and joins its controls to the recognizer through module
 * variables for the picture, its number, the threshold and the workspace. Construction ends by
 * loading a picture and the symbol base, then clicks the next-file button in code. That click
 * loads the counted picture, moves the counter on and clicks the recognize button, which puts the
 * outcome into the labels, an edit and the list. Painting and recognition both dereference the
 * current picture, so a bitmap object must be in place before either.
 */
#include "MainWindow.h"

#include "LenientInt.h"
#include "engine/LineScanner.h"
#include "platform/SystemClock.h"

TForm1* Form1 = nullptr;
std::unique_ptr<TBitmap> CurrentPicture;
std::int32_t PictureCounter = 1;
std::int32_t Threshold = ThresholdMin;
std::unique_ptr<TSymbolRecognizer> Recognizer = std::make_unique<TSymbolRecognizer>();

namespace {

const char* const BaseFileName = "baza.dat";
const char* const MemoSeparator = "-----------------------------------";

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// "[1..200]": the threshold range as the window's texts give it.
QString ThresholdRange()
{
    return QStringLiteral("[%1..%2]").arg(ThresholdMin).arg(ThresholdMax);
}

// The protocol of a run goes into ListBox1.
class ListBoxProtocol final : public TProtocolSink {
public:
    explicit ListBoxProtocol(TListBox& list) : list_(list) {}
    void Clear() override { list_.Clear(); }
    void AddLine(const std::string& line) override { list_.Add(Text(line)); }

private:
    TListBox& list_;
};

// Without a font the control keeps the one it inherits from the form.
void Place(TControl& control, int left, int top, int width, int height, const QFont* font = nullptr)
{
    control.SetBounds(left, top, width, height);
    if (font != nullptr)
        control.SetFont(*font);
}

} // namespace

TForm1::TForm1()
    : TForm(QStringLiteral("Демонстрационная версия программы распознавания образов"), 588, 265,
            LayoutFont(QStringLiteral("MS Sans Serif"), -11)),
      PaintBox1(Widget()), Edit1(Widget()), ListBox1(Widget()), Button13(Widget()), Edit4(Widget()),
      Edit5(Widget()), Label6(Widget()), Button14(Widget()), Label1(Widget()), Label2(Widget()), Label3(Widget()),
      Label4(Widget()), Memo1(Widget()), Label5(Widget())
{
    const QFont title = LayoutFont(QStringLiteral("ARIAL CYR"), -16);
    const QFont protocol = LayoutFont(QStringLiteral("COURIER NEW CYR"), -11);
    const QFont results = LayoutFont(QStringLiteral("COURIER NEW CYR"), -12);

    Place(Label3, 24, 0, 271, 18, &title);
    Label3.SetCaption(QStringLiteral("Фотография номера на вагоне 63x18"));
    Place(Label4, 408, 0, 73, 18, &title);
    Label4.SetCaption(QStringLiteral("Протокол:"));
    Place(PaintBox1, 8, 24, 315, 90);
    Place(ListBox1, 328, 24, 257, 121, &protocol);
    ListBox1.SetItemHeight(14);
    Place(Label5, 184, 120, 105, 13);
    Label5.SetCaption(QStringLiteral("Распознаная строка"));
    Place(Button13, 8, 136, 137, 25);
    Button13.SetCaption(QStringLiteral("Распознать образ"));
    Place(Edit4, 152, 136, 169, 21);
    Edit4.SetText(QStringLiteral("Поток"));
    Place(Memo1, 328, 152, 257, 89, &results);
    Place(Edit5, 240, 168, 81, 21);
    Edit5.SetText(QStringLiteral("1"));
    Place(Label6, 8, 176, 228, 13);
    Label6.SetCaption(QStringLiteral("Точность распознавания символа, % ") + ThresholdRange());
    Place(Button14, 8, 208, 137, 25);
    Button14.SetCaption(QStringLiteral("Следующий файл"));
    Place(Edit1, 152, 208, 169, 21);
    Edit1.SetText(QStringLiteral("capture001.bmp"));
    Place(Label1, 16, 248, 42, 15, &results);
    Label1.SetCaption(QStringLiteral("Label1"));
    Place(Label2, 368, 248, 42, 15, &results);
    Label2.SetCaption(QStringLiteral("Label2"));

    SetTabOrder({&Edit1, &ListBox1, &Button13, &Edit4, &Edit5, &Button14, &Memo1});

    // The handlers are bound after the texts at creation, which raise no events.
    Button13.OnClick = [this] { Button13Click(); };
    Edit5.OnChange = [this] { Edit5Change(); };
    Button14.OnClick = [this] { Button14Click(); };
    PaintBox1.OnPaint = [this] { PaintBox1Paint(); };

    // Set before FormCreate, because the free functions it reaches use Form1. At the outermost
    // level Dispatch shows a std::exception, such as a failed picture load, and the window is
    // still built.
    Form1 = this;
    TApplication::Instance().Dispatch([this] { FormCreate(); });
}

void TForm1::Button13Click()
{
    ListBoxProtocol protocol(ListBox1);
    TSystemClock clock;
    const TLineResult result = RecognizeLine(*Recognizer, CurrentPicture->Picture(), Threshold, protocol, clock);
    Label1.SetCaption(QStringLiteral("Результат распознавания теста = (") + Text(std::string(TestNumber)) +
                      QStringLiteral(") - ") + Text(result.Verdict));
    Label2.SetCaption(QStringLiteral("Время распознавания, мСек - ") + QString::number(result.ElapsedMSec));
    Edit4.SetText(Text(result.RecognizedText));
}

void TForm1::Edit5Change()
{
    // Typing "250" gives 200, "$10" gives 16, and an emptied field reads as 0 and is set to 1 at
    // once.
    Threshold = ReadLenientInt(Edit5.Text().toStdString());
    if (Threshold < ThresholdMin)
        Threshold = ThresholdMin;
    if (Threshold > ThresholdMax)
        Threshold = ThresholdMax;
    // When the field does not hold the canonical text, this raises Edit5Change once
    // more, which finds the text unchanged.
    Edit5.SetText(QString::number(Threshold));
}

void TForm1::Button14Click()
{
    NextPicture();
}

void TForm1::FormCreate()
{
    StartUp();
}

void TForm1::PaintBox1Paint()
{
    // The box takes its new size before drawing, since drawing is clipped to it: a 63x18 picture
    // makes it 315x90, an empty one 0 x 0.
    PaintBox1.SetWidth(ZoomFactor * CurrentPicture->Width());
    PaintBox1.SetHeight(ZoomFactor * CurrentPicture->Height());
    DrawPicture();
}

std::string PictureFileName(std::int32_t number)
{
    const std::string digits = std::to_string(number);
    // The size test keeps the unsigned subtraction from wrapping. 7 takes two zeros and gives
    // cap007.bmp, 12 takes one, and 1234 none.
    const std::string zeros = std::string("000").substr(0, digits.size() < 3 ? 3 - digits.size() : 0);
    return "cap" + zeros + digits + ".bmp";
}

void DrawPicture()
{
    const int width = CurrentPicture->Width();
    const int height = CurrentPicture->Height();
    Form1->PaintBox1.StretchDraw(QRect(0, 0, ZoomFactor * width, ZoomFactor * height), *CurrentPicture,
                                 QRect(0, 0, width, height));
}

void LoadPicture(const std::string& fileName)
{
    // The new empty bitmap replaces the old picture before the file is read, so after a failed
    // load CurrentPicture is empty but not null, and a paint can still use it.
    CurrentPicture = std::make_unique<TBitmap>();
    CurrentPicture->LoadFromFile(fileName);
    // Draws at the box's present size; the paint asked for below resizes the box and draws once
    // more.
    DrawPicture();
    // A paint box left at 0 x 0 by a failed load gets no paint of its own; without
    // this it would never grow to show a picture again.
    Form1->PaintBox1.Invalidate();
}

namespace {

// The first steps of both start-up and the next picture: the name of picture
// PictureCounter into Edit1 and back, that picture, and the base read again.
void LoadCountedPictureAndBase()
{
    Form1->Edit1.SetText(Text(PictureFileName(PictureCounter)));
    const std::string name = Form1->Edit1.Text().toStdString();
    LoadPicture(name);
    LoadSymbolBase(*Recognizer, BaseFileName);
}

} // namespace

void NextPicture()
{
    LoadCountedPictureAndBase();
    // Reached only when the loading above did not throw, so after a failed load the next click
    // tries the same number. From 20 the counter goes back to 1.
    PictureCounter = PictureCounter + 1;
    if (PictureCounter > PictureCount)
        PictureCounter = 1;
    Form1->Button13.Click();
}

void StartUp()
{
    LoadCountedPictureAndBase();
    // At program start the counter is still 1 here, so the click loads cap001.bmp a second time,
    // leaves the counter at 2 and runs the recognition. An error on the way skips the memo lines
    // below.
    Form1->Button14.Click();
    Form1->Memo1.AddLine(QStringLiteral("Распознаёт номер вагона на снимке"));
    Form1->Memo1.AddLine(QStringLiteral("«Следующий файл» - новый снимок,"));
    Form1->Memo1.AddLine(QStringLiteral("порог точности - в поле ") + ThresholdRange() + QLatin1Char('.'));
    Form1->Memo1.AddLine(QString::fromLatin1(MemoSeparator));
}

void ResetMainModule()
{
    // Form1 does not own the window, so this only forgets it. A former window must get no paint or
    // click after this, as its handlers dereference CurrentPicture, which becomes null.
    Form1 = nullptr;
    CurrentPicture.reset();
    PictureCounter = 1;
    Threshold = ThresholdMin;
    Recognizer = std::make_unique<TSymbolRecognizer>();
}
