#pragma once
#include "platform/Forms.h"

// Field results window (placeholder until its chart is built).
class TForm3 : public TForm {
public:
    TForm3();
};

extern TForm3* Form3;
