#include "ui/Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() {
    SetCaption("Form2");
    SetBounds(685, 114, 311, 591);
}
