#include "ui/Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() {
    SetCaption("Form3");
    SetBounds(226, 260, 271, 251);
}
