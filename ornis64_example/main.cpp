// ornis64_example: a window program that lists the attached line cameras,
// opens one, plots its frames live and sets its acquisition and front end.
#include <QApplication>

#include "unitmain.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  TForm1 form;  // the first window: closing it ends the program
  form.show();
  return app.exec();
}
