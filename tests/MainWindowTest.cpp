// The demonstration window on the offscreen platform, each test with a fresh window
// in a temporary copy of the shipped data.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMargins>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <stdexcept>

#include "MainWindow.h"
#include "WindowTestBase.h"

namespace {

// Label1 is compared as a whole with this prefix plus OK or ERROR, while Label2 is checked by its
// beginning alone, since the milliseconds after it vary from run to run.
const QString Verdict = QStringLiteral("Результат распознавания теста = (66730565) - ");
const QString TimeLine = QStringLiteral("Время распознавания, мСек - ");

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    // Qt hands the widget's events to eventFilter first and drops the filter when the counter is
    // destroyed, so a counter may live shorter than its widget.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count_;
        // False lets the event go on to the widget; true would swallow the paint.
        return false;
    }

private:
    int count_ = 0;
};

// A picture of 8192 x 8192 pixels in a file of 256 KiB: RLE8 runs draw stripes of three
// colours over its top-left corner, and the rest stays the first palette colour.
constexpr int HugeSide = 8192;
constexpr int StripedColumns = 129;  // 43 runs of 3 pixels a row
constexpr int StripedRows = 60;
const QRgb HugePalette[] = {qRgb(0, 0, 0), qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200)};

// Stripes are 3 pixels wide and 2 high and take the indexes 1 to 3 in turn: (0, 0) gives 1, (3, 0)
// gives 2, (3, 2) gives 1 + (1 + 1) % 3 = 3. A picture shown one pixel off therefore differs at
// the stripe edges. The file is written from this function and the window is checked against it.
int HugePictureIndex(int x, int y)
{
    return x < StripedColumns && y < StripedRows ? 1 + (x / 3 + y / 2) % 3 : 0;
}

// The pixel data is encoded first, because the headers need its length. The 32 moves of 4 bytes,
// 60 rows of 88 bytes (43 runs and an end mark) and the final 2 bytes make 5410 bytes, which zeros
// then fill up to 262144.
QByteArray HugePictureFile()
{
    QByteArray data;
    const auto pair = [&](int first, int second) { data.append(char(first)).append(char(second)); };
    // Up to the first striped row (rows are stored bottom first) in moves of 255 rows.
    for (int row = 0; row < HugeSide - StripedRows;) {
        // A move keeps its row count in one byte, hence steps of at most 255: the 8132 rows below
        // the stripes take 31 moves of 255 and one of 227.
        const int rows = std::min(255, HugeSide - StripedRows - row);
        pair(0, 2);  // a move
        pair(0, rows);
        row += rows;
    }
    // Counts down because the stripes lie at the top of the picture, so row 0 has to be written
    // last.
    for (int y = StripedRows - 1; y >= 0; --y) {
        for (int x = 0; x < StripedColumns; x += 3)
            pair(3, HugePictureIndex(x, y));
        pair(0, 0);  // end of the row
    }
    pair(0, 1);  // end of the picture
    // A picture this large must come with a byte of data for every 256 pixels.
    data.append(QByteArray(HugeSide / 256 * HugeSide - data.size(), '\0'));

    QByteArray file;
    // Writes the low byte first, as BMP fields are stored: put(70, 4) gives the bytes 46 00 00 00
    // in hexadecimal.
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.append(char((value >> (8 * i)) & 0xFF));
    };
    const int paletteSize = 4 * int(std::size(HugePalette));
    // File header, info header and 4 bytes for each of the 4 colours: the pixel data starts at
    // byte 70.
    const int dataOffset = 14 + 40 + paletteSize;
    file.append("BM");
    put(dataOffset + data.size(), 4);
    put(0, 4);
    put(dataOffset, 4);
    put(40, 4);  // the info header
    put(HugeSide, 4);
    put(HugeSide, 4);
    put(1, 2);  // planes
    put(8, 2);  // bits a pixel
    put(1, 4);  // RLE8
    put(data.size(), 4);
    put(2835, 4);
    put(2835, 4);
    // The number of colours must be given, since 0 would mean a full palette of 256 entries.
    put(std::size(HugePalette), 4);
    put(0, 4);
    // The mask clears the alpha byte that qRgb sets to 255, so qRgb(200, 30, 30) goes out as 1E 1E
    // C8 00.
    for (const QRgb color : HugePalette)
        put(color & 0xFFFFFF, 4);  // blue, green, red, 0
    return file + data;
}

} // namespace

// QtTest runs init before and cleanup after each test function, and does so for each row where a
// _data partner supplies rows. A test that needs a file changed or gone does that before the step
// that reads it, be it OpenWindow or a press of the button.
class MainWindowTest : public WindowTestBase {
    Q_OBJECT
private:
    // Keyboard focus counts only in the active window, so the focus tests wait for that here. The
    // helper stands outside the slots because QtTest would run it as a test there.
    void ShowActive()
    {
        form_->Show();
        QVERIFY(QTest::qWaitForWindowActive(form_->Widget()));
    }

    // Any name other than Button13 yields Button14, so data rows must spell the names exactly.
    TButton& Button(const QString& name) { return name == "Button13" ? form_->Button13 : form_->Button14; }

    QWidget* Control(const QString& name)
    {
        if (name == "Edit1")
            return form_->Edit1.Widget();
        if (name == "Memo1")
            return form_->Memo1.Widget();
        return Button(name).Widget();
    }

private slots:
    void init() { PrepareFolder(); }

    void cleanup() { TidyUp(); }

    // PictureCounter is the number of the picture to load next, hence 2 once the first is shown.
    // The expected verdict is worked out from the recognised text, so the test holds for a right
    // and for a wrong reading alike and checks that label, text and protocol agree.
    void startUpRecognisesTheFirstPicture()
    {
        OpenWindow();
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap001.bmp"));
        QCOMPARE(PictureCounter, 2);
        QCOMPARE(CurrentPicture->Width(), 63);
        const QString text = form_->Edit4.Text();
        QCOMPARE(form_->ListBox1.Items().size(), text.size());
        QCOMPARE(form_->Label1.Caption(),
                 Verdict + (text == QStringLiteral("66730565") ? QStringLiteral("OK") : QStringLiteral("ERROR")));
        QVERIFY(form_->Label2.Caption().startsWith(TimeLine));
        const QStringList memo = form_->Memo1.Lines();
        QCOMPARE(memo.size(), 4);
        QCOMPARE(memo.last(), QString(35, QLatin1Char('-')));
        for (const QString& line : memo)
            QVERIFY(line.size() <= 35);
    }

    void theWindowHasItsFixedFrame()
    {
        OpenWindow();
        QWidget* window = form_->Widget();
        QCOMPARE(window->windowTitle(), QStringLiteral("Демонстрационная версия программы распознавания образов"));
        QCOMPARE(window->size(), QSize(588, 265));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(form_->ListBox1.Widget()->geometry(), QRect(328, 24, 257, 121));
        QCOMPARE(form_->Button14.Caption(), QStringLiteral("Следующий файл"));
    }

    // Start-up shows picture 1, so 19 presses reach picture 20, where the counter has already gone
    // back to 1; one more press loads cap001.bmp again.
    void thePicturesFollowInACycleOfTwenty()
    {
        OpenWindow();
        PressNext(19);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap020.bmp"));
        QCOMPARE(PictureCounter, 1);
        PressNext(1);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap001.bmp"));
        QCOMPARE(PictureCounter, 2);
        QVERIFY(messages_.isEmpty());
    }

    // Button13 recognises the picture on show and leaves the counter alone. The same protocol
    // after two clicks shows that the list is refilled and not added to.
    void recognisingAgainRefillsTheProtocol()
    {
        OpenWindow();
        PressNext(4);
        const QStringList protocol = form_->ListBox1.Items();
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        QCOMPARE(form_->ListBox1.Items(), protocol);
        QCOMPARE(PictureCounter, 6);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap005.bmp"));
    }

    // The change handler turns whatever text it finds into a whole number from 1 to 200. The last
    // column counts its runs: rewriting 0050 as 50 is itself a change and sets off a second run,
    // which finds nothing left to correct, while 200 needs no rewrite and gives one run.
    void theThresholdFieldAlwaysHoldsAThreshold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("changes");
        QTest::newRow("0 becomes 1") << "0" << "1" << 1 << 2;
        QTest::newRow("negative becomes 1") << "-5" << "1" << 1 << 2;
        QTest::newRow("201 becomes 200") << "201" << "200" << 200 << 2;
        QTest::newRow("leading zeros go") << "0050" << "50" << 50 << 2;
        QTest::newRow("digits then letters") << "12abc" << "12" << 12 << 2;
        QTest::newRow("emptied") << "" << "1" << 1 << 2;
        QTest::newRow("spaces only") << "   " << "1" << 1 << 2;
        QTest::newRow("sign, digits, letter: no sign") << "-3x" << "3" << 3 << 2;
        QTest::newRow("leading spaces") << "  77" << "77" << 77 << 2;
        QTest::newRow("hexadecimal") << "$1F" << "31" << 31 << 2;
        QTest::newRow("beyond 32 bits") << "99999999999" << "200" << 200 << 2;
        QTest::newRow("canonical: no rewrite") << "200" << "200" << 200 << 1;
    }

    void theThresholdFieldAlwaysHoldsAThreshold()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, threshold);
        QFETCH(int, changes);
        OpenWindow();
        const QStringList protocol = form_->ListBox1.Items();
        int ran = 0;
        // Copied because OnChange is replaced just below; calling the field from inside the
        // wrapper would call the wrapper again without end.
        const TNotifyEvent change = form_->Edit5.OnChange;
        form_->Edit5.OnChange = [&] {
            ++ran;
            change();
        };
        form_->Edit5.SetText(text);
        QCOMPARE(form_->Edit5.Text(), shown);
        QCOMPARE(Threshold, threshold);
        QCOMPARE(ran, changes);
        QCOMPARE(form_->ListBox1.Items(), protocol);  // no recognition runs
    }

    // The keys arrive one by one, so the handler sees 4 and then 42. With the text selected the
    // first key replaces the old threshold instead of adding to it.
    void typingIntoTheThresholdField()
    {
        OpenWindow();
        auto* edit = static_cast<QLineEdit*>(form_->Edit5.Widget());
        edit->selectAll();
        QTest::keyClicks(edit, "42");
        QCOMPARE(form_->Edit5.Text(), QStringLiteral("42"));
        QCOMPARE(Threshold, 42);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(form_->Edit5.Text(), QStringLiteral("1"));
    }

    // A change of the field starts no recognition, so the new threshold takes effect only with the
    // click on Button13.
    void theNextRunUsesANewThreshold()
    {
        OpenWindow();
        form_->Edit5.SetText(QStringLiteral("150"));
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        // The part after the last space of a protocol line is the number held against the
        // threshold; a part that is no number would become 0 and fail.
        for (const QString& line : form_->ListBox1.Items())
            QVERIFY2(line.section(QLatin1Char(' '), -1).toInt() > 150, qPrintable(line));
        QCOMPARE(form_->ListBox1.Items().size(), form_->Edit4.Text().size());
    }

    // The counter moves on only when a picture has loaded. While picture 7 is gone each press
    // tries it again and reports it; protocol, text and verdict of picture 6 stay, although Edit1
    // already names the new file and the picture is empty. Once the file is back, the next press
    // loads it and the counter goes to 8.
    void aMissingPictureStopsTheCycleUntilItIsBack()
    {
        OpenWindow();
        form_->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget()));
        PressNext(5);  // shows picture 6
        QCOMPARE(PictureCounter, 7);
        const QStringList protocol = form_->ListBox1.Items();
        const QString text = form_->Edit4.Text();
        const QString verdict = form_->Label1.Caption();
        QVERIFY(QFile::rename(folder_.filePath("cap007.bmp"), folder_.filePath("kept.bmp")));

        PressNext(1);
        QCOMPARE(messages_, QStringList{QStringLiteral("Cannot open file cap007.bmp.")});
        QCOMPARE(PictureCounter, 7);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap007.bmp"));
        QCOMPARE(form_->ListBox1.Items(), protocol);
        QCOMPARE(form_->Edit4.Text(), text);
        QCOMPARE(form_->Label1.Caption(), verdict);
        form_->PaintBox1.Widget()->repaint();  // the next paint gives it the empty picture's size
        QCOMPARE(QSize(form_->PaintBox1.Width(), form_->PaintBox1.Height()), QSize(0, 0));

        PressNext(1);
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(messages_.last(), QStringLiteral("Cannot open file cap007.bmp."));
        QCOMPARE(PictureCounter, 7);

        // Recognising the empty picture finds no position.
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        QCOMPARE(form_->Edit4.Text(), QString());
        QVERIFY(form_->ListBox1.Items().isEmpty());

        QVERIFY(QFile::rename(folder_.filePath("kept.bmp"), folder_.filePath("cap007.bmp")));
        PressNext(1);
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(PictureCounter, 8);
        QCOMPARE(QSize(form_->PaintBox1.Width(), form_->PaintBox1.Height()), QSize(315, 90));
    }

    void aDamagedPictureIsReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // QtTest calls this function before init has prepared a folder for the rows, so the bytes
        // come from the shipped file and not from the copy.
        QFile good(ShippedData + "/cap002.bmp");
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray whole = good.readAll();
        QTest::newRow("not a bitmap") << QByteArray("garbage, and more garbage") << "Bitmap image is not valid.";
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << "Stream read error.";
    }

    // The damaged file is met at the first press, since start-up reads cap001.bmp. A failed load
    // leaves the counter where it was and the picture empty.
    void aDamagedPictureIsReported()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Replace(QStringLiteral("cap002.bmp"), bytes);
        OpenWindow();
        PressNext(1);
        QCOMPARE(messages_, QStringList{message});
        QCOMPARE(PictureCounter, 2);
        QCOMPARE(CurrentPicture->Width(), 0);
    }

    // Unlike a missing picture, a missing base brings no message: nothing is recognised, and an
    // empty text is not the expected number, hence ERROR.
    void withoutABaseNothingIsRecognised()
    {
        QVERIFY(QFile::remove(folder_.filePath("baza.dat")));
        OpenWindow();
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form_->Edit4.Text(), QString());
        QCOMPARE(form_->Label1.Caption(), Verdict + "ERROR");
        QVERIFY(form_->ListBox1.Items().isEmpty());
        PressNext(1);
        QCOMPARE(form_->Edit4.Text(), QString());
    }

    // The failed load ends the start-up work at that point, so the base is not read, nothing is
    // recognised and the controls keep their first texts. The counter stays at 1, and the window
    // can still be shown.
    void aMissingFirstPictureLeavesTheLayoutsTexts()
    {
        QVERIFY(QFile::remove(folder_.filePath("cap001.bmp")));
        OpenWindow();  // the message comes during construction, before the window opens
        QCOMPARE(messages_, QStringList{QStringLiteral("Cannot open file cap001.bmp.")});
        QVERIFY(!form_->Widget()->isVisible());
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap001.bmp"));
        QVERIFY(form_->ListBox1.Items().isEmpty());
        QVERIFY(form_->Memo1.Lines().isEmpty());
        QCOMPARE(form_->Label1.Caption(), QStringLiteral("Label1"));
        QCOMPARE(form_->Label2.Caption(), QStringLiteral("Label2"));
        QCOMPARE(form_->Edit4.Text(), QStringLiteral("Поток"));
        QCOMPARE(PictureCounter, 1);
        QCOMPARE(Recognizer->Templates[0].Width, 0);  // the base was not read
        form_->Show();
        QVERIFY(form_->Widget()->isVisible());
    }

    // Dividing by 5 leads from a shown pixel back to its source: (14, 9) must have the colour of
    // picture pixel (2, 1). The masks leave the alpha byte out of the comparison.
    void thePaintBoxShowsEachPixelAsAFiveByFiveBlock()
    {
        OpenWindow();
        form_->Show();
        const QImage shown = form_->PaintBox1.Widget()->grab().toImage();
        QCOMPARE(shown.size(), QSize(315, 90));
        const QImage picture = CurrentPicture->Image();
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 315; ++x)
                QCOMPARE(shown.pixel(x, y) & 0xFFFFFFu, picture.pixel(x / 5, y / 5) & 0xFFFFFFu);
    }

    // A paint that asked for the next paint would never let the window rest, and the count over a
    // second would show it; two stray paints are allowed. A drawing made outside a paint must
    // still lead to one, which arrives later through the event loop, so that check is repeated
    // while events run.
    void anIdleWindowPaintsOnlyWhenADrawingAsks()
    {
        OpenWindow();
        form_->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget()));
        QTest::qWait(200);  // the paints that showing asks for
        const PaintCounter paints(form_->PaintBox1.Widget());
        QTest::qWait(1000);
        const int idle = paints.Count();
        QVERIFY2(idle <= 2, qPrintable(QStringLiteral("%1 paints in a second of idling").arg(idle)));

        DrawPicture();  // outside a paint, as loading a picture draws
        QTRY_VERIFY(paints.Count() > idle);
    }

    // Enlarged five times the box measures 40960 x 40960, and a canvas of that size would take
    // over 6 GB at 4 bytes a pixel. The canvas may therefore be no larger than the window, though
    // the box keeps its full size.
    void aHugePictureIsShownThroughACanvasNoLargerThanTheWindow()
    {
        Replace(QStringLiteral("cap002.bmp"), HugePictureFile());
        OpenWindow();
        form_->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget()));
        PressNext(1);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(CurrentPicture->Width(), HugeSide);
        form_->PaintBox1.Widget()->repaint();
        QCOMPARE(QSize(form_->PaintBox1.Width(), form_->PaintBox1.Height()), QSize(5 * HugeSide, 5 * HugeSide));

        const QSize canvas = form_->PaintBox1.Canvas().size();
        const QSize client = form_->Widget()->size();
        QVERIFY(!canvas.isEmpty());
        QVERIFY2(canvas.width() <= client.width() && canvas.height() <= client.height(),
                 qPrintable(QStringLiteral("canvas %1 x %2").arg(canvas.width()).arg(canvas.height())));

        // Where the box stood for a small picture the window shows the corner, enlarged.
        const QImage shown = form_->Widget()->grab(QRect(8, 24, 315, 90)).toImage();
        // The grab covers 63 x 18 pixels of the picture, all of them inside the stripes, so the
        // background colour fails here.
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 315; ++x)
                QCOMPARE(shown.pixel(x, y) & 0xFFFFFFu, HugePalette[HugePictureIndex(x / 5, y / 5)] & 0xFFFFFFu);
    }

    // Edit1 comes first in the tab order and Memo1 last, right after Button14. The rows cross the
    // end of the order in both directions and take one plain step back.
    void tabGoesRoundTheControls_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab from the memo to the first control") << "Memo1" << int(Qt::NoModifier) << "Edit1";
        QTest::newRow("Shift+Tab from the first control to the memo") << "Edit1" << int(Qt::ShiftModifier) << "Memo1";
        QTest::newRow("Shift+Tab from the memo to the control before") << "Memo1" << int(Qt::ShiftModifier)
                                                                        << "Button14";
    }

    void tabGoesRoundTheControls()
    {
        QFETCH(QString, from);
        QFETCH(int, modifiers);
        QFETCH(QString, to);
        OpenWindow();
        ShowActive();
        const QStringList memo = form_->Memo1.Lines();
        const QString edit = form_->Edit1.Text();
        Control(from)->setFocus();
        QTest::keyClick(Control(from), Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QApplication::focusWidget(), Control(to));
        // A memo that took the key as text would gain a tab character, which this comparison
        // finds.
        QCOMPARE(form_->Memo1.Lines(), memo);
        QCOMPARE(form_->Edit1.Text(), edit);
    }

    // Button13 only recognises again, so the counter stays, while Button14 loads the next picture.
    // Return and keypad Enter are different key codes in Qt, hence a row for each.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("advance");  // of PictureCounter
        QTest::newRow("Return on Button13") << "Button13" << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
        QTest::newRow("keypad Enter on Button13") << "Button13" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0;
        QTest::newRow("Return on Button14") << "Button14" << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        QTest::newRow("keypad Enter on Button14") << "Button14" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, advance);
        OpenWindow();
        ShowActive();
        TButton& pressed = Button(button);
        int clicks = 0;
        // Kept so that the wrapper can still run the window's own handler before it throws.
        const TNotifyEvent click = pressed.OnClick;
        // The error after the handler shows that it ran as a click does, under the
        // outermost error handler.
        pressed.OnClick = [&] {
            ++clicks;
            click();
            throw std::runtime_error("clicked");
        };
        const int counter = PictureCounter;
        pressed.Widget()->setFocus();
        QTest::keyClick(pressed.Widget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicks, 1);
        QCOMPARE(PictureCounter, counter + advance);
        QCOMPARE(messages_, QStringList{QStringLiteral("clicked.")});
        QCOMPARE(QApplication::focusWidget(), pressed.Widget());
    }

    // The expected point is the corner of the frame, not of the client area. Title bar and borders
    // make 590 x 288, so (1024 - 590) / 2 = 217 and (768 - 288) / 2 = 240. On the second screen
    // the area's own corner is added: 1920 + (1280 - 596) / 2 = 2262 and 40 + (984 - 293) / 2 =
    // 385, with the half pixel dropped.
    void theFrameIsCentredInTheArea_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("framePosition");
        QTest::newRow("no frame") << QSize(588, 265) << QMargins() << QRect(0, 0, 1024, 768) << QPoint(218, 251);
        QTest::newRow("title bar and borders") << QSize(588, 265) << QMargins(1, 22, 1, 1) << QRect(0, 0, 1024, 768)
                                               << QPoint(217, 240);
        QTest::newRow("second screen, below a panel")
            << QSize(588, 265) << QMargins(4, 24, 4, 4) << QRect(1920, 40, 1280, 984) << QPoint(2262, 385);
        QTest::newRow("border on one side only") << QSize(100, 100) << QMargins(10, 0, 0, 0) << QRect(0, 0, 300, 300)
                                                 << QPoint(95, 100);
    }

    void theFrameIsCentredInTheArea()
    {
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, area);
        QFETCH(QPoint, framePosition);
        QCOMPARE(CentredFramePosition(client, frame, area), framePosition);
    }

    void theShownWindowIsCentredByItsFrame()
    {
        OpenWindow();
        form_->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget()));
        const QPoint offset = form_->Widget()->frameGeometry().center() -
                              form_->Widget()->screen()->availableGeometry().center();
        // One pixel either way is left for the rounding of the two centres to whole pixels.
        QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("%1, %2 from the centre").arg(offset.x()).arg(offset.y())));
    }
};

// Supplies main with a QApplication and runs the slots. The moc output follows because the
// Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
