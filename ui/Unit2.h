#pragma once
#include "platform/Forms.h"

// Temperature results window (placeholder until its charts are built).
class TForm2 : public TForm {
public:
    TForm2();
};

extern TForm2* Form2;
