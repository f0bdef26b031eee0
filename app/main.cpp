/*
 * Shows the single TForm1 window and runs Qt's event loop until exit.
 */
#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TApplication::Instance().Title = QStringLiteral("railnum");
    TForm1 form;
    form.Show();
    return application.exec();
}
