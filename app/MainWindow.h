#pragma once

// The demonstration window and its module: the current picture, the number of the
// next test picture, the threshold and the one recognizer workspace.

#include <cstdint>
#include <memory>
#include <string>

#include "Forms.h"
#include "engine/CompSym.h"
#include "engine/LineScanner.h"

constexpr std::int32_t PictureCount = 20;  // test pictures in the cycle; 1 follows 20
constexpr std::int32_t ZoomFactor = 5;     // the picture is shown five times its size

class TForm1 : public TForm {
public:
    // Builds the controls and, as the last step of construction, runs FormCreate.
    TForm1();

    TPaintBox PaintBox1;
    TEdit Edit1;
    TListBox ListBox1;
    TButton Button13;
    TEdit Edit4;
    TEdit Edit5;
    TLabel Label6;
    TButton Button14;
    TLabel Label1;
    TLabel Label2;
    TLabel Label3;
    TLabel Label4;
    TMemo Memo1;
    TLabel Label5;

    void Button13Click();
    void Edit5Change();
    void Button14Click();
    void FormCreate();
    void PaintBox1Paint();
};

// The main window; set while it is being constructed, before FormCreate runs.
extern TForm1* Form1;

extern std::unique_ptr<TBitmap> CurrentPicture;       // none at start
extern std::int32_t PictureCounter;                   // 1..PictureCount, the picture NextPicture loads
extern std::int32_t Threshold;                        // ThresholdMin..ThresholdMax
extern std::unique_ptr<TSymbolRecognizer> Recognizer;  // zero-filled at start

void StartUp();
void NextPicture();
void LoadPicture(const std::string& fileName);
void DrawPicture();
std::string PictureFileName(std::int32_t number);  // cap001.bmp .. cap020.bmp

// The module's state as the program starts, for a window built after another.
void ResetMainModule();
